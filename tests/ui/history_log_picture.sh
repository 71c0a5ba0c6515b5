#!/usr/bin/env bash
# The History window's pictures of a log, on small logs written here by the
# command-line reader on simulated boards.
#
#   history_log_picture.sh BOARD_SIM READER PICTURE_PROGRAM FOLDER
#   history_log_picture.sh BOARD_SIM READER PICTURE_PROGRAM FOLDER --follow
#
# The first: three boards, each following a profile of its own (a short rise
# and fall, a slow rise, a steady one with a glitch), in one log; the stretch
# of the rise and the glitch is selected. Leaves FOLDER/ykt7410-history-log.csv
# and FOLDER/ykt7410-history-log.png.
#
# With --follow: two boards, their log shown while the reader appends to it,
# a picture at once and one a second later. Leaves
# FOLDER/ykt7410-history-follow.csv, FOLDER/ykt7410-history-follow-1.png and
# FOLDER/ykt7410-history-follow-2.png.
set -euo pipefail
board_sim=$1 reader=$2 picture=$3 folder=$4 mode=${5:-}

# What this starts is stopped in the reverse order, the reader before its
# boards, so that no reading meets a board that has gone.
pids=()
stop() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
}
trap stop EXIT
ports=()
# Starts a board on a profile; its port goes into `ports` once it serves it
# (the board prints it then).
board() {
  local out
  out=$(mktemp "$folder/board.XXXXXX")
  "$board_sim" --profile "$1" --noise 1 >"$out" &
  pids+=($!)
  until [[ -s $out ]]; do sleep 0.05; done
  ports+=("$(head -n 1 "$out")")
  rm -f "$out"
}
port_options() {
  for port in "${ports[@]}"; do printf -- '--port\n%s\n' "$port"; done
}

if [[ $mode == --follow ]]; then
  log=$folder/ykt7410-history-follow.csv
  board 0:24,1:24,3:27
  board 0:22,3:21
  mapfile -t options < <(port_options)
  rm -f "$log"
  # A log to open, then the reader appending to it while the window shows it.
  "$reader" "${options[@]}" -n 50 --interval 10ms --format csv --output "$log"
  "$reader" "${options[@]}" -n 0 --interval 10ms --format csv --output "$log" &
  pids+=($!)
  "$picture" --follow 1 "$log" "$folder/ykt7410-history-follow-1.png" \
    "$folder/ykt7410-history-follow-2.png"
else
  log=$folder/ykt7410-history-log.csv
  board 0:24,0.6:24,0.8:28,1.1:24
  board 0:22,1.5:23
  board 0:25,0.9:25,0.91:29,0.92:25
  mapfile -t options < <(port_options)
  rm -f "$log"
  "$reader" "${options[@]}" -n 300 --interval 5ms --format csv --output "$log"
  "$picture" "$log" "$folder/ykt7410-history-log.png" 0.5 1.2
fi
