#!/bin/sh
# Runs a Windows executable under Wine for ctest (the cross build's
# CMAKE_CROSSCOMPILING_EMULATOR). The prefix is whatever WINEPREFIX names;
# scripts/wine-suite.sh makes a fresh one per run.
if [ -x /usr/lib/wine/wine64 ]; then
    wine=/usr/lib/wine/wine64
else
    wine=$(command -v wine64 || command -v wine)
fi
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec "$wine" "$@"
