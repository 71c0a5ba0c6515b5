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

# The normal stage runs on a monotonic clock that reads a minute, as on a
# machine just started, and the sanitizer stage on one that reads thirty
# days (scripts/with-clock.sh; as a normal user, where the kernel allows a
# user namespace). The tests place readings minutes before now, which on a
# young clock come before its start: a time rounded the wrong way there
# passes on any machine up for long. Neither costs time. The Wine and ARM64
# stages keep the machine's clock: they build the same sources, whose times
# the normal stage checks on both sides of the clock's start, and the same
# kernel's clock is what Wine and qemu-user read.
young=() old=()
if clock_why=$(bash scripts/with-clock.sh --check); then
  young=(bash scripts/with-clock.sh 60)
  old=(bash scripts/with-clock.sh $((30 * 24 * 3600)))
else
  echo "${0##*/}: the tests run on this machine's own monotonic clock, not on a young and an" \
    "old one: $clock_why"
fi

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

if ((EUID != 0 && ${#young[@]})); then
  # A user namespace has no root, so dpkg cannot give a file root as its
  # owner there and, unlike outside, does not let that pass as a normal
  # user's: the package test runs after, on the machine's clock.
  "${young[@]}" ctest --test-dir build --output-on-failure -j "$test_jobs" -E '^debian_package$'
  ctest --test-dir build --output-on-failure -R '^debian_package$'
else
  "${young[@]}" ctest --test-dir build --output-on-failure -j "$test_jobs"
fi

# The sanitizer stage: the tests again, and beside them the fuzz targets
# (fuzz/), 30 s each, started first.
bash scripts/configure-build.sh --asan build-asan
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  "${old[@]}" ctest --test-dir build-asan --output-on-failure -j "$test_jobs"

# The Wine stage runs alone: its window tests time how fast the window
# answers, and its simulated boards' terminals should be nobody else's.
arm64_status=0
wait "$arm64_pid" || arm64_status=$?
arm64_pid=
cat "$arm64_log"
((arm64_status == 0)) || exit "$arm64_status"

bash scripts/wine-suite.sh build

bash scripts/check-untouched.sh compare "$scratch/untouched"
