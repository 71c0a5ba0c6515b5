#!/usr/bin/env bash
# Cross-builds the link and the measurement for Windows (into build-win/) and
# runs their tests under Wine, in a fresh prefix made for this run. The tests
# talk to pseudo-terminals that Wine exposes as COM ports
# (tests/wine/wine_ports.h): the simulated board, a null-modem pair, and
# /dev/null as a device that is no serial line. The window's tests drive the
# Windows program on a display of its own (Xvfb) inside a Wine virtual desktop.
#
#   scripts/wine-suite.sh [LINUX_BUILD_DIR]      (default: build)
#   scripts/wine-suite.sh --history-picture FILE [--log LOG [--select FROM:TO]]
#                         [--dpi DPI] [LINUX_BUILD_DIR]
#   scripts/wine-suite.sh --history-picture FILE --log LOG --follow SECONDS LATER
#                         [--dpi DPI] [LINUX_BUILD_DIR]
#   scripts/wine-suite.sh --history-bench [ARGUMENTS...]
#
# With --history-picture, no test runs: the Windows program reads a simulated
# board that follows a temperature profile for three minutes, and the picture
# of its History window is written to FILE (PNG), at the screen resolution
# DPI (96, 100 %, unless given). With --log, the program starts with LOG (a
# log the command-line reader wrote) on its command line instead, and the
# picture shows it with the stretch FROM to TO seconds after its first
# port's first reading selected (140:190, unless given: the warm spell of the
# README's log). With --follow, LOG is one that grows while the window shows
# it (the reader appending to it): FILE is the window once it shows the log,
# LATER the window SECONDS later, once it shows more readings.
#
# With --history-bench, no test runs either: the History window's Win32
# benchmark (bench/history_bench_win32.cpp) is built in build-win-bench/, a
# Windows folder of its own with the benchmarks on, so that build-win/ keeps
# the tests' settings, and runs on the same display and desktop with
# ARGUMENTS ("--series" for the eight boards alone). Figures are for a
# machine kept still: run the whole of it under `taskset -c 0,1`, say.
#
# The simulated board program comes from the Linux build directory, which is
# configured here if it is not yet. Everything this script starts is stopped
# again, and the prefix is removed, however the run ends.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
picture=
picture_dpi=96
picture_log=
picture_select=140:190
picture_follow=
picture_later=
bench=
bench_args=()
if [[ ${1:-} == --history-bench ]]; then
  bench=build-win-bench
  shift
  bench_args=("$@")
  set --
elif [[ ${1:-} == --history-picture ]]; then
  picture=$(realpath -m "${2:?a file for the picture}")
  shift 2
  while [[ ${1:-} == --dpi || ${1:-} == --log || ${1:-} == --select || ${1:-} == --follow ]]; do
    case $1 in
      --dpi) picture_dpi=${2:?a resolution in dots per inch} ;;
      --log) picture_log=$(realpath "${2:?a log the reader wrote}") ;;
      --select) picture_select=${2:?seconds FROM:TO} ;;
      --follow)
        picture_follow=${2:?seconds to follow the log for}
        picture_later=$(realpath -m "${3:?a file for the later picture}")
        shift
        ;;
    esac
    shift 2
  done
  if [[ ! $picture_select =~ ^[0-9.]+:[0-9.]+$ ]]; then
    echo "wine-suite: --select takes FROM:TO in seconds, as 140:190" >&2
    exit 2
  fi
  if [[ -n $picture_follow && ( -z $picture_log || ! $picture_follow =~ ^[0-9.]+$ ) ]]; then
    echo "wine-suite: --follow takes SECONDS and a file, with --log LOG" >&2
    exit 2
  fi
fi
linux_build=${1:-build}
jobs=$(nproc)
began=$SECONDS

wine=/usr/lib/wine/wine64
[[ -x $wine ]] || wine=$(command -v wine64 || command -v wine)
wineserver=/usr/lib/wine/wineserver
[[ -x $wineserver ]] || wineserver=$(command -v wineserver)

mkdir -p build-win
# Wine's own messages, and the long dump wineserver writes when it stops.
wine_log=$root/build-win/wine-suite.log
: >"$wine_log"

# Wine maps Windows names to the Unix ones in the locale's character set: a
# port or file named beyond ASCII needs UTF-8, which a login without a
# locale (POSIX) lacks. Only the character set: numbers and the rest keep
# the caller's locale.
if [[ $(locale charmap 2>/dev/null) != UTF-8 ]]; then
  export LC_CTYPE=C.UTF-8
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/ykt-wine.XXXXXX")
export WINEPREFIX=$tmp/prefix
# With a display, a crash would open Wine's debugger dialog and hang the run;
# without the debugger the program simply ends. Wine's menu builder would
# write menus and file associations into the user's home: it stays off.
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe,winemenubuilder.exe=d"

helpers=()
boot_pid=
display_pid=
cleanup() {
  set +e
  local pid
  [[ -n $boot_pid ]] && kill "$boot_pid" 2>/dev/null
  # What the tests started on this side and left running.
  for pid in $(cat "$tmp"/unix-helpers/*.pid 2>/dev/null); do kill "$pid" 2>/dev/null; done
  for pid in "${helpers[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "$tmp"/replug/*.pid; do [[ -f $pid ]] && kill "$(cat "$pid")" 2>/dev/null; done
  for pid in "${helpers[@]}"; do wait "$pid" 2>/dev/null; done
  "$wineserver" -k >>"$wine_log" 2>&1
  "$wineserver" -w >>"$wine_log" 2>&1
  if [[ -n $display_pid ]]; then
    kill "$display_pid" 2>/dev/null
    wait "$display_pid" 2>/dev/null
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# Waits until a helper's output holds a match for `pattern`, and prints it.
wait_for_output() {
  local file=$1 pattern=$2 tries=0 match
  until match=$(grep -o -m 1 -- "$pattern" "$file" 2>/dev/null); do
    if ((tries++ > 100)); then
      echo "wine-suite: no \"$pattern\" from the helper writing $file" >&2
      cat "$file" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "$match"
}

# A display of our own for the window's tests: Xvfb picks a free number. The
# History window at 200 % needs more room than the tests do.
screen=1280x1024
[[ -n $picture ]] && screen=1920x1200
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$tmp/display" >>"$wine_log" 2>&1 &
display_pid=$!
wait_for_output "$tmp/display" '^[0-9][0-9]*$' >/dev/null
export DISPLAY=:$(head -n 1 "$tmp/display")

echo "wine-suite: making a fresh Wine prefix (in the background)"
# A persistent server: each test process then starts in a fraction of a second.
mkdir "$WINEPREFIX"
"$wineserver" -p >>"$wine_log" 2>&1
"$wine" wineboot -i >>"$wine_log" 2>&1 &
boot_pid=$!

if [[ -n $bench ]]; then
  echo "wine-suite: the History window's benchmark in $bench"
  bash scripts/configure-build.sh --windows "$bench" -DYKT_BUILD_BENCH=ON
  cmake --build "$bench" --target ykt-history-bench-win32 -j "$jobs"
else
  echo "wine-suite: simulated board from $linux_build"
  if [[ ! -f $linux_build/CMakeCache.txt ]]; then
    bash scripts/configure-build.sh "$linux_build"
  fi
  cmake --build "$linux_build" --target ykt-board-sim -j "$jobs"
  board_sim=$(find "$linux_build" -name ykt-board-sim -type f -perm -u+x | head -n 1)
  c++ -std=c++20 -O1 -Wall -Wextra -Werror tests/wine/null_modem.cpp -o "$tmp/null_modem"

  echo "wine-suite: Windows build in build-win"
  bash scripts/configure-build.sh --windows build-win
  cmake --build build-win -j "$jobs"
fi

wait "$boot_pid"
boot_pid=

# A virtual desktop, large enough for the window at 200 %: without a window
# manager Wine stalls for about two
# seconds whenever a window (every message box) is hidden. The prefix's own
# font list lacks the dialog and symbol fonts, which Debian ships apart.
"$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f \
  >>"$wine_log" 2>&1
"$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d "$screen" /f \
  >>"$wine_log" 2>&1
cp /usr/share/wine/fonts/{tahoma.ttf,tahomabd.ttf,marlett.ttf} "$WINEPREFIX/drive_c/windows/Fonts/"

if [[ -n $bench ]]; then
  # The desktop is read when the prefix starts.
  "$wineserver" -k >>"$wine_log" 2>&1
  "$wineserver" -w >>"$wine_log" 2>&1
  "$wineserver" -p >>"$wine_log" 2>&1
  echo "wine-suite: ykt-history-bench-win32.exe ${bench_args[*]}"
  "$wine" "$bench/bench/ykt-history-bench-win32.exe" "${bench_args[@]}"
  exit
fi

"$tmp/null_modem" "$tmp/host-end" "$tmp/board-end" >"$tmp/null_modem.out" 2>&1 &
helpers+=($!)
wait_for_output "$tmp/null_modem.out" '^ready$' >/dev/null

# Every reading from this board is the Sample 0x0A34 (bytes 34 0A).
"$board_sim" --fixed-sample 0x0A34 >"$tmp/board.out" 2>&1 &
helpers+=($!)
board_pty=$(wait_for_output "$tmp/board.out" '/dev/pts/[0-9]*')
ln -s "$board_pty" "$tmp/board"

# The window's boards: every reading is the Sample 0x0A63; the second board
# answers Identify and two readings, then falls silent.
"$board_sim" --fixed-sample 0x0A63 >"$tmp/window-board.out" 2>&1 &
helpers+=($!)
ln -s "$(wait_for_output "$tmp/window-board.out" '/dev/pts/[0-9]*')" "$tmp/window-board"
"$board_sim" --fixed-sample 0x0A63 --mute-after 3 >"$tmp/muted-board.out" 2>&1 &
helpers+=($!)
ln -s "$(wait_for_output "$tmp/muted-board.out" '/dev/pts/[0-9]*')" "$tmp/muted-board"
# A port that Wine refuses to a second opener while it is held.
: >"$tmp/held-port"
# A board that hangs up when the first frame arrives, for one test.
"$board_sim" --hang-up-after 0 >"$tmp/hang-up.out" 2>&1 &
helpers+=($!)
hang_up_pty=$(wait_for_output "$tmp/hang-up.out" '/dev/pts/[0-9]*')
ln -s "$hang_up_pty" "$tmp/hang-up"

# A board that never answers, for the window's slow detection.
"$board_sim" --silent >"$tmp/silent.out" 2>&1 &
helpers+=($!)
ln -s "$(wait_for_output "$tmp/silent.out" '/dev/pts/[0-9]*')" "$tmp/silent"

# Boards that a test plugs in and unplugs (tests/wine/replug.sh) on COM11,
# COM12 and COM14: their links and programs go into $tmp/replug.
mkdir "$tmp/replug"
export YKT_BOARD_SIM=$(realpath "$board_sim") YKT_REPLUG_DIR=$tmp/replug YKT_REPLUG=$root/tests/wine/replug.sh

# The --serve tests' boards (tests/wine/wine_ports.h), every reading the
# Sample 0x0A34; the second, on COM14, is replugged by its test. The tests'
# own Unix programs (a Prometheus server) write their process ids into
# unix-helpers, for the cleanup above.
mkdir "$tmp/unix-helpers"
export YKT_WINE_UNIX_HELPERS=$tmp/unix-helpers
for board in served-1 served-3; do
  "$board_sim" --fixed-sample 0x0A34 >"$tmp/$board.out" 2>&1 &
  helpers+=($!)
  ln -s "$(wait_for_output "$tmp/$board.out" '/dev/pts/[0-9]*')" "$tmp/$board"
done

# COM1..COM9 are all given, so that Wine maps the machine's own serial ports
# (which it finds by itself) to the free numbers above those given here,
# where no test looks.
declare -A ports=(
  [COM1]=$tmp/silent [COM2]=$tmp/host-end [COM3]=$tmp/board-end [COM4]=$tmp/board
  [COM5]=$tmp/window-board [COM6]=$tmp/muted-board [COM7]=/dev/null [COM8]=$tmp/held-port
  [COM9]=$tmp/hang-up [COM10]=$tmp/profile-board
  [COM11]=$tmp/replug/COM11 [COM12]=$tmp/replug/COM12
  [COM13]=$tmp/served-1 [COM14]=$tmp/replug/COM14 [COM15]=$tmp/served-3
)
for port in "${!ports[@]}"; do
  "$wine" reg add 'HKLM\Software\Wine\Ports' /v "$port" /t REG_SZ /d "${ports[$port]}" /f \
    >>"$wine_log" 2>&1
done
# The port mapping is read when the prefix starts.
"$wineserver" -k >>"$wine_log" 2>&1
"$wineserver" -w >>"$wine_log" 2>&1
"$wineserver" -p >>"$wine_log" 2>&1
# The first process after a restart brings the prefix's services up, which
# takes seconds; the tests (and ctest's listing of them) start after it.
"$wine" cmd /c exit >>"$wine_log" 2>&1

if [[ -n $picture ]]; then
  # 24 °C, warmed to 31 °C and cooled to 26 °C, with 1.5 codes of noise:
  # 360 readings at 0.5 s. With a log, the board is only there to be found.
  "$board_sim" --profile 0:24,45:24,75:31,120:31,150:26 --noise 1.5 >"$tmp/profile.out" 2>&1 &
  helpers+=($!)
  ln -s "$(wait_for_output "$tmp/profile.out" '/dev/pts/[0-9]*')" "$tmp/profile-board"
  status=0
  if [[ -n $picture_follow ]]; then
    echo "wine-suite: the History window following $picture_log, into $picture and," \
      "$picture_follow s later, $picture_later"
    "$wine" build-win/tests/wine/wine_history_picture.exe COM10 --follow "Z:$picture_log" \
      "$picture_follow" "Z:$tmp/history.png" "Z:$tmp/history-later.png" "$picture_dpi" ||
      status=$?
  elif [[ -n $picture_log ]]; then
    echo "wine-suite: the History window with $picture_log opened, into $picture"
    "$wine" build-win/tests/wine/wine_history_picture.exe COM10 --log "Z:$picture_log" \
      "${picture_select%%:*}" "${picture_select#*:}" "Z:$tmp/history.png" "$picture_dpi" ||
      status=$?
  else
    echo "wine-suite: the History window after three minutes of readings, into $picture"
    "$wine" build-win/tests/wine/wine_history_picture.exe COM10 360 "Z:$tmp/history.png" \
      "$picture_dpi" || status=$?
  fi
  ((status == 0)) || exit "$status"
  # The Windows side writes its deflate blocks stored, as tests need no
  # more; a picture for people is deflated again by the system's zlib.
  made=("$tmp/history.png" "$picture")
  [[ -n $picture_follow ]] && made+=("$tmp/history-later.png" "$picture_later")
  if command -v python3 >/dev/null; then
    python3 - "${made[@]}" <<'PYTHON'
import struct, sys, zlib
for made, wanted in zip(sys.argv[1::2], sys.argv[2::2]):
    data, parts, at = open(made, "rb").read(), [], 8
    while at < len(data):
        (size,) = struct.unpack(">I", data[at : at + 4])
        kind, body = data[at + 4 : at + 8], data[at + 8 : at + 8 + size]
        parts.append((kind, zlib.compress(zlib.decompress(body), 9) if kind == b"IDAT" else body))
        at += 12 + size
    with open(wanted, "wb") as out:
        out.write(data[:8])
        for kind, body in parts:
            out.write(struct.pack(">I", len(body)) + kind + body)
            out.write(struct.pack(">I", zlib.crc32(kind + body)))
PYTHON
  else
    echo "wine-suite: no python3 to deflate the pictures: written as they came"
    for ((i = 0; i < ${#made[@]}; i += 2)); do cp "${made[i]}" "${made[i + 1]}"; done
  fi
  exit 0
fi

echo "wine-suite: running the Windows tests under Wine"
# Only Wine's own known failures are started again, once each, each known
# by its own signature: a test program or a reader that Wine did not start,
# and Wine's HTTP server no longer answering new connections while the
# reader runs (tests/wine/wine-run.sh and tests/wine/reader_process.h). Each
# such restart is noted here; any other failure fails the stage.
export YKT_WINE_RESTARTS=$root/build-win/wine-restarts.log
: >"$YKT_WINE_RESTARTS"
status=0
ctest --test-dir build-win --output-on-failure -j "$((3 * jobs))" --timeout 120 || status=$?
echo "wine-suite: $(wc -l <"$YKT_WINE_RESTARTS") run(s) started again after a known Wine failure"
cat "$YKT_WINE_RESTARTS"
if ((status != 0)); then
  echo "wine-suite: the end of Wine's own log ($wine_log):"
  tail -n 30 "$wine_log"
fi
echo "wine-suite: $((SECONDS - began)) s in all"
exit "$status"
