#!/bin/sh
# Runs a Windows executable under Wine for ctest (the cross build's
# CMAKE_CROSSCOMPILING_EMULATOR). The prefix is whatever WINEPREFIX names;
# scripts/wine-suite.sh makes a fresh one per run.
#
# A failed run is started once more only where it shows one of Wine's own
# known failures, each by its own signature; any other failure keeps its
# status, so a failing test always fails:
# - Wine did not start the program. Every test executable writes a line
#   before anything else (GoogleTest's banner, its filter note, or the test
#   list for discovery), so a run that ends with a failing status and wrote
#   nothing at all never reached the program; this happens very rarely on a
#   busy machine.
# - Wine's HTTP server stopped answering new connections while the reader
#   served (seen after 11 to 100 of them), which no code of ours can mend.
#   The test that saw it wrote this line (tests/wine/serve_test.cpp):
stall_line="wine-http-stall: Wine's HTTP server answered no new connection while the reader ran"
# Each restart is said on stderr and noted in the file YKT_WINE_RESTARTS
# names, if set, which the Wine stage counts at its end.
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
if [ "$status" -eq 0 ]; then
    exit 0
elif [ ! -s "$out" ] && [ ! -s "$err" ]; then
    why="Wine ended with status $status before $1 wrote anything"
elif tr -d '\r' <"$out" | grep -qxF "$stall_line"; then
    why="$1 failed as Wine's HTTP server answered no new connection"
else
    exit "$status"
fi

message="wine-run: $why; starting it once more"
echo "$message" >&2
if [ -n "${YKT_WINE_RESTARTS:-}" ]; then
    echo "$message ($*)" >>"$YKT_WINE_RESTARTS"
fi
rm -f "$out" "$err"
trap - EXIT
exec "$wine" "$@"
