#!/usr/bin/env bash
# Cross-builds the headless part for 64-bit ARM Linux (into build-arm64/)
# with Debian's aarch64 cross compiler and runs its tests under qemu-user on
# this machine: the link, the measurement (its temperature steps through
# MPFR, as ARM64 has no 80-bit long double), the simulated board and their
# tests, over pseudo-terminals as in the normal build.
#
#   scripts/arm64-suite.sh
#
# What the stage builds is the tree configured with YKT_HEADLESS=ON: a
# program or test added there is cross-built and run here as well.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
began=$SECONDS

# Tests that qemu-user cannot run, one a line with the reason; they run in
# the normal build, and need a native ARM64 machine to run on ARM64.
native_only=(
  # qemu-user 7.2 answers termios2 (TCGETS2, TCSETS2) with ENOSYS, and 14400
  # has no standard rate constant.
  'LineSettings\.SlaveIsRaw8N1AtTheChosenRate/14400'
  # Starts the detection child (an ARM64 program) as another user through
  # fexecve: without binfmt_misc, which this machine lacks, the kernel cannot
  # start an ARM64 program by itself.
  'PortAccess\.DetectionAsAnUnprivilegedUser'
)

echo "arm64-suite: cross-build in build-arm64"
bash scripts/configure-build.sh --arm64 build-arm64
# YKT_CROSS_NICE: a lower priority for the compiler, when the stage runs
# beside other work (scripts/test.sh).
nice -n "${YKT_CROSS_NICE:-0}" cmake --build build-arm64 -j "$jobs"

exclude=$(IFS='|'; echo "${native_only[*]}")
echo "arm64-suite: kept for a native ARM64 run (see the reasons in ${0##*/}):"
ctest --test-dir build-arm64 -N -R "$exclude" | grep -E '^ *Test +#' || true
echo "arm64-suite: running the other tests under qemu-user"
status=0
ctest --test-dir build-arm64 --output-on-failure -j "$((3 * jobs))" --timeout 120 -E "$exclude" || status=$?
echo "arm64-suite: $((SECONDS - began)) s in all"
exit "$status"
