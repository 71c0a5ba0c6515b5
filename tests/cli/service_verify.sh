#!/usr/bin/env bash
# The reader's systemd unit as systemd-analyze reads it: no error and no
# warning (an unknown or misspelt setting is only a warning, so any word it
# says fails the test), and an exposure of 2.0 at most in its security review
# (the review's own scale, ten times the figure it prints). The unit runs the
# reader built here in place of the installed one. Skips (77) where
# systemd-analyze is missing.
set -euo pipefail
unit=$1 program=$2
highest_exposure=20
if ! command -v systemd-analyze >/dev/null; then
  echo "service_unit: skipped: systemd-analyze is not installed"
  exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
sed "s#/usr/bin/ykt7410-read#$program#" "$unit" > "$scratch/ykt7410-read.service"
said=$(systemd-analyze verify --man=no "$scratch/ykt7410-read.service" 2>&1) || {
  echo "$said"
  exit 1
}
if [[ -n $said ]]; then
  echo "systemd-analyze had something to say about the unit:"
  echo "$said"
  exit 1
fi
grep -qx 'Type=notify' "$unit"
grep -q '^WatchdogSec=' "$unit"

# Offline: the unit file as written, not what a running manager has loaded.
review=$(systemd-analyze security --offline=yes --threshold="$highest_exposure" --no-pager \
  "$scratch/ykt7410-read.service" 2>&1) || {
  if grep -q 'Overall exposure' <<<"$review"; then
    echo "the unit's exposure is over $((highest_exposure / 10)).$((highest_exposure % 10)):"
    grep -E '✗|Overall exposure' <<<"$review"
  else
    echo "systemd-analyze security could not review the unit:"
    echo "$review"
  fi
  exit 1
}
echo "service_unit: systemd-analyze verify found nothing to say; its security review:"
grep 'Overall exposure' <<<"$review"
