#!/usr/bin/env bash
# Configures a build folder the one way every command uses for it. Its
# settings go into every compile command, so a second way of configuring a
# folder would make each switch between those commands compile the whole
# tree again; with one way, each compiles only what changed since the last.
#
#   scripts/configure-build.sh [FOLDER]             the tool, its tests and
#                                                   benchmarks (default: build)
#   scripts/configure-build.sh --asan [FOLDER]      AddressSanitizer and
#                                                   UndefinedBehaviorSanitizer,
#                                                   for the tests and the fuzz
#                                                   targets, with Debian's clang
#                                                   (build-asan)
#   scripts/configure-build.sh --windows [FOLDER]   the Windows programs with
#                                                   mingw-w64 (build-win)
#   scripts/configure-build.sh --arm64 [FOLDER]     the headless part for ARM64
#                                                   Linux (build-arm64)
#   scripts/configure-build.sh [--KIND] FOLDER -DSETTING=VALUE...
#                                                   more settings, for a
#                                                   folder of your own only
#
# build/ serves scripts/run.sh, scripts/test.sh, scripts/package.sh and the
# Wine stage's simulated board; build-win/ the Wine stage, its pictures and
# the Windows zip; build-arm64/ the ARM64 stage and its package.
#
# Every compiler warning is an error: the sources build without one on
# Debian 12's compilers. The folders whose programs are packaged (build,
# build-win, build-arm64) are hardened as Debian builds its own packages
# (dpkg-buildflags with hardening=+all): stack protector, _FORTIFY_SOURCE,
# format strings checked, and on Linux full RELRO with immediate binding.
# The sanitizer build has none of these: the sanitizers check more, and
# _FORTIFY_SOURCE's checks stand in their way.
set -euo pipefail
cd "$(dirname "$0")/.."

kind=normal
case "${1:-}" in
  --asan | --windows | --arm64) kind=${1#--}; shift ;;
  -*) echo "usage: bash scripts/configure-build.sh [--asan|--windows|--arm64] [FOLDER]" >&2; exit 2 ;;
esac
declare -A default_folder=([normal]=build [asan]=build-asan [windows]=build-win [arm64]=build-arm64)
folder=${1:-${default_folder[$kind]}}
(($# > 0)) && shift
extra=("$@")
if ((${#extra[@]})) && [[ $(basename "$folder") == "${default_folder[$kind]}" ]]; then
  echo "configure-build: $folder is configured by the commands' one line; give more settings" \
    "only to a folder of your own" >&2
  exit 2
fi

compile_hardening="-D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat -Werror=format-security"
settings=(-G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
case $kind in
  normal)
    settings+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
      "-DCMAKE_C_FLAGS=$compile_hardening" "-DCMAKE_CXX_FLAGS=$compile_hardening"
      "-DCMAKE_EXE_LINKER_FLAGS=-Wl,-z,relro -Wl,-z,now"
      "-DCMAKE_SHARED_LINKER_FLAGS=-Wl,-z,relro -Wl,-z,now")
    ;;
  asan)
    # Debian's clang, for its libFuzzer (the fuzz targets, fuzz/); GCC has
    # none.
    settings+=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
      -DCMAKE_BUILD_TYPE=Debug -DYKT_SANITIZE=ON -DYKT_BUILD_BENCH=OFF)
    ;;
  windows)
    # Optimised as the normal build, without its debug information, which
    # Wine has no use for here and which only lengthens the cross-build.
    # Static, as the toolchain file has it (this line replaces its linker
    # flags): the stack protector's runtime (libssp) too, like the C++ and
    # thread runtimes. The images take ASLR (high entropy) and DEP.
    settings+=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DYKT_BUILD_BENCH=OFF
      -DCMAKE_BUILD_TYPE=RelWithDebInfo
      "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"
      "-DCMAKE_C_FLAGS=$compile_hardening" "-DCMAKE_CXX_FLAGS=$compile_hardening"
      "-DCMAKE_EXE_LINKER_FLAGS=-static -fstack-protector-strong -Wl,--dynamicbase,--nxcompat,--high-entropy-va")
    ;;
  arm64)
    # Optimised as the normal build, without its debug information, which
    # would only lengthen the cross-build.
    settings+=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" -DYKT_HEADLESS=ON
      -DYKT_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
      -DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2
      "-DCMAKE_C_FLAGS=$compile_hardening" "-DCMAKE_CXX_FLAGS=$compile_hardening"
      "-DCMAKE_EXE_LINKER_FLAGS=-Wl,-z,relro -Wl,-z,now")
    ;;
esac
# A folder configured with another compiler (build-asan/ was GCC's before it
# was clang's) would have CMake throw its cache away and configure it anew
# without this line's settings, the sanitizers among them: it is started
# afresh instead, with them.
for setting in "${settings[@]}"; do
  if [[ $setting == -DCMAKE_CXX_COMPILER=* && -f $folder/CMakeCache.txt ]]; then
    wanted=$(command -v "${setting#*=}" || true)
    had=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$folder/CMakeCache.txt" | head -n 1)
    [[ $had == /* ]] || had=$(command -v "$had" || echo "$had")
    if [[ -n $wanted && $(readlink -f "$had") != $(readlink -f "$wanted") ]]; then
      echo "configure-build: $folder was configured with $had; configuring it anew with $wanted"
      rm -rf "$folder/CMakeCache.txt" "$folder/CMakeFiles"
    fi
  fi
done
cmake -S . -B "$folder" "${settings[@]}" "${extra[@]}"
