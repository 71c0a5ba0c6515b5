#!/usr/bin/env bash
# Runs a command on a monotonic clock that reads SECONDS as it starts, in a
# time namespace of its own: a minute, as on a machine just started, where a
# test's readings of ten minutes back come before the clock's start and have
# negative times; or a month, as on one up for long.
#
#   scripts/with-clock.sh SECONDS COMMAND [ARGUMENT...]
#   scripts/with-clock.sh --check    0 where such a namespace can be made
#                                    here; otherwise prints why and fails
#
# Root makes the time namespace as it is. A normal user makes it inside a
# user namespace of their own in which they stay themselves, never root, so
# that the tests that need root skip as they do outside it; where the
# kernel (or a container) lets no normal user make one, --check says so.
#
# Only the monotonic clock moves (and its raw and coarse kinds with it):
# the times the programs and their tests keep come from it (steady_clock,
# Qt's timers). The boot time (CLOCK_BOOTTIME, /proc/uptime) keeps the
# machine's value: whatever reads it measures spans, which no offset
# changes, so `--boottime` would change nothing tested.
set -euo pipefail

# The offset that makes the monotonic clock read $1 seconds. A namespace's
# offset counts from the machine's own clock, not from the clock of the
# namespace this runs in (a test command started in one), so that one's
# offset is added back.
offset_for() {
  perl -MTime::HiRes=clock_gettime,CLOCK_MONOTONIC -e '
    my $inherited = 0;
    if (open my $offsets, "<", "/proc/self/timens_offsets") {
      while (<$offsets>) { $inherited = $1 if /^monotonic\s+(-?\d+)/; }
    }
    printf "%d\n", $ARGV[0] - (int(clock_gettime(CLOCK_MONOTONIC)) - $inherited);
  ' "$1"
}

in_namespace() {
  local reads=$1
  shift
  local user=()
  ((EUID == 0)) || user=(-U "--map-user=$(id -u)" "--map-group=$(id -g)")
  unshare "${user[@]}" -T "--monotonic=$(offset_for "$reads")" -- "$@"
}

if [[ ${1:-} == --check ]]; then
  if ! why=$(in_namespace 60 true 2>&1); then
    if ((EUID == 0)); then
      echo "no time namespace can be made here (${why:-unshare failed})"
    else
      echo "a normal user may make no user namespace with a time namespace here" \
        "(${why:-unshare failed})"
    fi
    exit 1
  fi
  exit 0
fi

[[ ${1:-} =~ ^[0-9]+$ ]] || {
  echo "usage: ${0##*/} SECONDS COMMAND [ARGUMENT...] | --check" >&2
  exit 2
}
in_namespace "$@"
