#!/usr/bin/env bash
# Runs a test command as a normal user's login shell would have it, whoever
# runs the tests (root in CI): the PATH without the sbin folders, and a HOME
# of its own, made here and removed after. What the command leaves in that
# home is a failure, named: installing, packing and checking the service
# write nothing into a home.
#
#   tests/as_normal_user.sh COMMAND [ARGS...]
set -euo pipefail
home=$(mktemp -d "${TMPDIR:-/tmp}/ykt-home.XXXXXX")
trap 'rm -rf "$home"' EXIT
status=0
env PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" "$@" || status=$?
left=$(find "$home" -mindepth 1 -printf '  %P\n')
if [[ -n $left ]]; then
  echo "${0##*/}: the command wrote into its home folder:" >&2
  echo "$left" >&2
  ((status)) || status=1
fi
exit "$status"
