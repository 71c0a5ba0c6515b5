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

# The tests may change nothing in the system's folders or the user's home
# outside this clone and the temporary folder: listed now, after setup, and
# compared at the end (scripts/check-untouched.sh). Programs that keep caches
# in a home (fontconfig) keep them in this run's own folder instead.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ykt-test.XXXXXX")
arm64_pid=
stop() {
  if [[ -n $arm64_pid ]]; then
    # Its status is of no interest now; this script's own stays.
    kill -- "-$arm64_pid" 2>/dev/null || true
    wait "$arm64_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap stop EXIT
bash scripts/check-untouched.sh list "$scratch/untouched"
export XDG_CACHE_HOME=$scratch/cache XDG_CONFIG_HOME=$scratch/config \
  XDG_DATA_HOME=$scratch/data XDG_STATE_HOME=$scratch/state

jobs=$(nproc)
# The tests mostly wait (on pseudo-terminals, timers and the programs they
# start): one test per processor keeps the processors a third busy at most,
# so ctest runs three per processor.
test_jobs=$((3 * jobs))
export QT_QPA_PLATFORM=offscreen

bash scripts/check-format.sh

bash scripts/configure-build.sh build
cmake --build build -j "$jobs"

# The ARM64 stage needs nothing from the other builds and spends most of
# its time waiting on qemu: it runs beside the normal and the sanitizer
# stages, its compiler at a lower priority so that the tests beside it keep
# their pace, and its output is shown whole when it is done. It runs in a
# process group of its own, so that an early end of this script stops all
# of it.
arm64_log=$scratch/arm64.log
YKT_CROSS_NICE=10 setsid bash scripts/arm64-suite.sh >"$arm64_log" 2>&1 &
arm64_pid=$!

ctest --test-dir build --output-on-failure -j "$test_jobs"

# The sanitizer stage: the tests again, and beside them the fuzz targets
# (fuzz/), 30 s each, started first.
bash scripts/configure-build.sh --asan build-asan
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$test_jobs"

# The Wine stage runs alone: its window tests time how fast the window
# answers, and its simulated boards' terminals should be nobody else's.
arm64_status=0
wait "$arm64_pid" || arm64_status=$?
arm64_pid=
cat "$arm64_log"
((arm64_status == 0)) || exit "$arm64_status"

bash scripts/wine-suite.sh build

bash scripts/check-untouched.sh compare "$scratch/untouched"
