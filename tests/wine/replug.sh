#!/bin/sh
# Plugs a simulated board into a COM port of the Wine prefix, or unplugs it,
# for the Wine tests (which run it as a Unix program):
#
#   replug.sh plug DIR PORT [BOARD OPTIONS...]   a new board on a new
#                                                pseudo-terminal, DIR/PORT
#                                                its link (the board's
#                                                --link), and the prefix's
#                                                device link to that
#   replug.sh unplug DIR PORT                    the board ended (its
#                                                terminal closed) and both
#                                                links gone
#
# YKT_BOARD_SIM names the simulated board program. Each step has finished
# when the script ends, and DIR/PORT.plug or DIR/PORT.unplug says it went
# well (Wine gives a Windows program no Unix program's exit status).
set -eu
# Started from a Windows program, whose PATH holds Windows folders.
PATH=/usr/bin:/bin
what=$1 dir=$2 port=$3
shift 3
rm -f "$dir/$port.$what"
device=$WINEPREFIX/dosdevices/$(printf '%s' "$port" | tr 'A-Z' 'a-z')
case $what in
  plug)
    "$YKT_BOARD_SIM" --link "$dir/$port" "$@" >"$dir/$port.out" 2>&1 &
    echo $! >"$dir/$port.pid"
    # The board names its link once the link is in place.
    tries=0
    until grep -qxF "$dir/$port" "$dir/$port.out"; do
      # A board that never says where it is: no mark, and the test says so.
      tries=$((tries + 1))
      [ "$tries" -lt 1000 ] || exit 1
      sleep 0.01
    done
    ln -sfn "$dir/$port" "$device"
    ;;
  unplug)
    rm -f "$device"
    pty=$(readlink "$dir/$port" || true)
    if [ -f "$dir/$port.pid" ]; then
      kill "$(cat "$dir/$port.pid")" 2>/dev/null || true
      rm -f "$dir/$port.pid"
    fi
    # Gone when the board has removed its link (a board that ended by
    # itself has) and its end of the terminal has closed.
    tries=0
    while [ -L "$dir/$port" ] || { [ -n "$pty" ] && [ -e "$pty" ]; }; do
      tries=$((tries + 1))
      [ "$tries" -lt 1000 ] || exit 1
      sleep 0.01
    done
    ;;
  *)
    echo "usage: replug.sh plug|unplug DIR PORT [BOARD OPTIONS...]" >&2
    exit 2
    ;;
esac
echo done >"$dir/$port.$what"
