#!/bin/sh
# Runs a Windows executable under Wine for ctest (the cross build's
# CMAKE_CROSSCOMPILING_EMULATOR). The prefix is whatever WINEPREFIX names;
# scripts/wine-suite.sh makes a fresh one per run.
#
# Every test executable writes a line before anything else (GoogleTest's
# banner, its filter note, or the test list for discovery). A run that ends
# with a failing status and wrote nothing at all therefore never reached the
# program: Wine itself failed to start it, which happens very rarely on a
# busy machine. Such a run is started once more, and said so on stderr and in
# the file YKT_WINE_RESTARTS names, if set; any run that wrote something keeps
# its status, so a failing test always fails.
if [ -x /usr/lib/wine/wine64 ]; then
    wine=/usr/lib/wine/wine64
else
    wine=$(command -v wine64 || command -v wine)
fi
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

out=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX") || exit 1
err=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX") || exit 1
trap 'rm -f "$out" "$err"' EXIT
"$wine" "$@" >"$out" 2>"$err"
status=$?
cat "$out"
cat "$err" >&2
if [ "$status" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ]; then
    exit "$status"
fi

message="wine-run: Wine ended with status $status before $1 wrote anything; starting it once more"
echo "$message" >&2
if [ -n "${YKT_WINE_RESTARTS:-}" ]; then
    echo "$message ($*)" >>"$YKT_WINE_RESTARTS"
fi
rm -f "$out" "$err"
trap - EXIT
exec "$wine" "$@"
