#!/usr/bin/env bash
# The History window's picture of a log, on a small log written here: the
# command-line reader on the simulated board, which follows a short rise and
# fall of temperature; the stretch of the rise is selected.
#
#   history_log_picture.sh BOARD_SIM READER PICTURE_PROGRAM FOLDER
#
# Leaves FOLDER/ykt7410-history-log.csv and FOLDER/ykt7410-history-log.png.
set -euo pipefail
board_sim=$1 reader=$2 picture=$3 folder=$4
log=$folder/ykt7410-history-log.csv

coproc BOARD { exec "$board_sim" --profile 0:24,0.6:24,0.8:28,1.1:24 --noise 1; }
board_pid=$BOARD_PID
trap 'kill "$board_pid" 2>/dev/null; wait "$board_pid" 2>/dev/null' EXIT
# The board prints its port once it serves it.
read -r port <&"${BOARD[0]}"

rm -f "$log"
"$reader" --port "$port" -n 300 --interval 5ms --format csv --output "$log"
"$picture" "$log" "$folder/ykt7410-history-log.png" 0.5 1.2
