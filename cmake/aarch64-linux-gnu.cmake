# Cross-builds the headless part (the link, the measurement, the simulated
# board and their tests) for 64-bit ARM Linux with Debian's aarch64 cross
# compiler; the libraries come from Debian's arm64 packages through multiarch
# (/usr/lib/aarch64-linux-gnu), which scripts/setup.sh installs:
#
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#     -DYKT_HEADLESS=ON -DYKT_BUILD_BENCH=OFF
#
# ctest runs the test executables under qemu-user (scripts/arm64-suite.sh).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Multiarch, not a sysroot: headers and libraries for arm64 sit beside the
# machine's own, in the aarch64-linux-gnu folders, where CMake looks first
# for this architecture. Programs are the build machine's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

find_program(YKT_QEMU_AARCH64 qemu-aarch64)
if(YKT_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${YKT_QEMU_AARCH64})
endif()
