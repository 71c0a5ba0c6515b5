#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tool: on the board when a
# USB serial port is present, otherwise on the simulated board behind a mock
# /dev/ttyACM0. The window needs a display; without one (or with --xvfb) it
# runs on a virtual one.
#
# Run it as the user who sits at the desk: only missing Debian packages are
# installed as root (through sudo, see scripts/setup.sh); the build and the
# tool run as that user. As root it works the same.
set -euo pipefail
cd "$(dirname "$0")/.."

xvfb=()
case "${1:-}" in
  "") ;;
  --xvfb) xvfb=(xvfb-run -a) ;;
  *) echo "usage: bash scripts/run.sh [--xvfb]" >&2; exit 2 ;;
esac

bash scripts/setup.sh
# A build folder left by an earlier run as root cannot be reused by a user.
for dir in build; do
  if [[ -e $dir && ! -w $dir ]]; then
    echo "${0##*/}: $dir/ belongs to $(stat -c %U "$dir") and this user may not write to it;" \
      "remove it (sudo rm -rf $dir) and run again" >&2
    exit 1
  fi
done

shopt -s nullglob
ports=(/dev/ttyACM* /dev/ttyUSB*)
# Only the programs this run starts: the window, and without a board the
# launcher, which serves the simulated board itself. The test command builds
# the rest in the same folder with the same settings.
targets=(ykt7410-reader)
((${#ports[@]})) || targets+=(ykt-mock-run)
bash scripts/configure-build.sh build >/dev/null
cmake --build build -j "$(nproc)" --target "${targets[@]}"

if ((${#xvfb[@]} == 0)) && [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run: no display (DISPLAY is not set): starting the tool on a virtual display (Xvfb)."
  echo "     Nothing shows on screen; start it from a desktop session to see the window."
  xvfb=(xvfb-run -a)
fi

echo "run: close the tool's window (or press Ctrl-C here) to stop it"
if ((${#ports[@]})); then
  echo "run: USB serial port present (${ports[*]}): starting the tool on it"
  for p in "${ports[@]}"; do
    if [[ ! -r "$p" || ! -w "$p" ]]; then
      echo "run: no access to $p; join the dialout group (usermod -aG dialout \"\$USER\", then log in again)" >&2
    fi
  done
  exec "${xvfb[@]}" build/ui/ykt7410-reader
fi

echo "run: no USB serial port present: starting the tool on the SIMULATED board"
echo "     (a mock /dev/ttyACM0 served by build/launcher/ykt-mock-run)"
exec "${xvfb[@]}" build/launcher/ykt-mock-run -- build/ui/ykt7410-reader
