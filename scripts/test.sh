#!/usr/bin/env bash
# Runs every test: the normal build, the sanitizer build (address and
# undefined behaviour), the Windows build under Wine, and the headless part
# cross-built for ARM64 under qemu-user.
#
# As a normal user, only missing Debian packages are installed as root
# (through sudo, see scripts/setup.sh); the builds and the tests run as that
# user. The few tests that drop to an unprivileged user need root and say so
# when they skip.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# A build folder left by an earlier run as root cannot be reused by a user.
for dir in build build-asan build-win build-arm64; do
  if [[ -e $dir && ! -w $dir ]]; then
    echo "${0##*/}: $dir/ belongs to $(stat -c %U "$dir") and this user may not write to it;" \
      "remove it (sudo rm -rf $dir) and run again" >&2
    exit 1
  fi
done

jobs=$(nproc)
# The tests mostly wait (on pseudo-terminals, timers and the programs they
# start): one test per processor keeps the processors a third busy at most,
# so ctest runs three per processor.
test_jobs=$((3 * jobs))
export QT_QPA_PLATFORM=offscreen
# The test command's builds turn every warning into an error: build/ through
# its one configure line (scripts/configure-build.sh), which scripts/run.sh
# and scripts/package.sh share, so the tool and the tests reuse each other's
# objects; the Wine and ARM64 stages' folders through this variable.
export YKT_WARNINGS_AS_ERRORS=ON

bash scripts/check-format.sh

bash scripts/configure-build.sh build
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$test_jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DYKT_SANITIZE=ON -DYKT_BUILD_BENCH=OFF \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$test_jobs"

bash scripts/wine-suite.sh build

bash scripts/arm64-suite.sh
