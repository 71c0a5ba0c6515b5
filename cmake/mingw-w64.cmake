# Cross-builds the link, the measurement and their tests as 64-bit Windows
# executables with Debian's mingw-w64 (the posix thread model, which
# std::thread and GoogleTest need):
#
#   cmake -S . -B build-win -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DYKT_BUILD_BENCH=OFF
#
# The tests run under Wine (scripts/wine-suite.sh sets up the prefix and the
# COM ports they use).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_ykt_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_ykt_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_ykt_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_ykt_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_ykt_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Link the C++ and thread runtimes in, so the executables need no DLLs from
# the build machine at run time.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest runs the Windows test executables through Wine.
find_program(YKT_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(YKT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/wine/wine-run.sh)
endif()

# No GoogleTest for Windows is packaged: build Debian's sources with this
# toolchain, right after the reader's own project() call (not in CMake's
# compiler checks, which are projects of their own).
set(CMAKE_PROJECT_ykt7410_reader_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-gtest.cmake)
