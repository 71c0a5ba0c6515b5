#!/usr/bin/env bash
# What the reader does as a service stays inside the unit's system-call
# filter. The reader runs under strace as the service runs it, twice:
#  - through the mock device tree (ykt-mock-run): discovery under /sys, the
#    board on /dev/ttyACM0, --output, --serve scraped once, --textfile, and
#    systemd's notify socket (one of the test's own, with WATCHDOG_USEC set)
#    until it has said READY=1 and WATCHDOG=1; then SIGTERM;
#  - on the simulated board's pseudo-terminal (--port): the mock tree's
#    preload carries the line's ioctls over a socket of its own, so only
#    this run makes the port's real calls.
# Every call traced must be in the set the unit's SystemCallFilter= lines
# allow, as systemd-analyze expands their groups. The preload's own calls in
# the first run (access, readlink, a local socket to the testbed) are checked
# too: they can only make the test stricter. Where the unit sets
# ProcSubset=pid, nothing read under /proc may lie outside the processes'
# own folders. Skips (77) where strace or systemd-analyze is missing.
set -euo pipefail
unit=$1 reader=$2 sim=$3 launcher=$4 probe=$5
patience=60 # seconds for one awaited event, a bound only
# The runs speak to the test's own notify socket, or to none.
unset NOTIFY_SOCKET WATCHDOG_USEC WATCHDOG_PID

for tool in strace systemd-analyze; do
  if ! command -v "$tool" >/dev/null; then
    echo "service_syscalls: skipped: $tool is not installed"
    exit 77
  fi
done

# ---- The calls the unit allows ----

# Each group's members, as "group member" lines; a member may be a group.
declare -A members=()
while read -r group member; do
  members[$group]+=" $member"
done < <(systemd-analyze syscall-filter --no-pager 2>/dev/null | awk '
  /^@/ { group = $1; next }
  /^ +#/ { next }
  /^ +[^ ]/ && group != "" { print group, $1; next }
  { group = "" }')
if ((${#members[@]} == 0)); then
  echo "service_syscalls: systemd-analyze syscall-filter listed no groups"
  exit 1
fi

# The calls a name stands for: a group's, expanded, or the call itself.
expand() {
  local name=$1 member
  if [[ $name != @* ]]; then
    echo "$name"
    return
  fi
  if [[ -z ${members[$name]:-} ]]; then
    echo "service_syscalls: systemd-analyze knows no group $name" >&2
    return 1
  fi
  for member in ${members[$name]}; do expand "$member"; done
}

# systemd's reading of the lines: the first decides the kind of list (an
# allow list always holds @default, a deny list starts from every call);
# after it, a name allows its calls and a "~" name denies them; an empty
# line starts again. ":errno" after a name only says how a call fails.
declare -A allowed=()
filtered=false
while IFS= read -r value; do
  if [[ -z $value ]]; then
    allowed=()
    filtered=false
    continue
  fi
  deny=false
  if [[ $value == '~'* ]]; then
    deny=true
    value=${value#'~'}
  fi
  if ! $filtered; then
    filtered=true
    base=@default
    $deny && base=@known
    calls=$(expand "$base")
    for call in $calls; do allowed[$call]=1; done
  fi
  for name in $value; do
    calls=$(expand "${name%%:*}")
    for call in $calls; do
      if $deny; then unset "allowed[$call]"; else allowed[$call]=1; fi
    done
  done
done < <(sed -n 's/^SystemCallFilter=//p' "$unit")
if ! $filtered; then
  echo "service_syscalls: $unit filters no system calls"
  exit 1
fi

# ---- The runs ----

work=$(mktemp -d)
started=()
finish() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
mkdir "$work/logs" "$work/textfile"

# What a helper prints comes through a pipe of its own, read line by line.
mkfifo "$work/notes" "$work/board"
"$probe" notify "$work/notify" >"$work/notes" &
started+=($!)
exec {notes}<"$work/notes"
# The next notification; fails naming what did not come.
note() {
  if ! read -r -t "$patience" -u "$notes" sender message; then
    echo "service_syscalls: no $1 on the notify socket"
    cat "$work"/*.err 2>/dev/null || true
    return 1
  fi
}
note "word from the listener"
[[ $sender == listening ]] || { echo "service_syscalls: the listener said: $sender $message"; exit 1; }

port=$("$probe" free-port)
NOTIFY_SOCKET=$work/notify WATCHDOG_USEC=30000000 \
  "$launcher" --quiet -- strace -f -qq -e trace=all -o "$work/discovery.trace" \
  "$reader" --all -i 100ms --output "$work/logs/readings.csv" \
  --serve "127.0.0.1:$port" --textfile "$work/textfile" 2>"$work/discovery.err" &
run=$!
started+=("$run")
note READY=1
[[ $message == READY=1 ]] || { echo "service_syscalls: first notification: $message"; exit 1; }
reader_pid=$sender
# A second after READY=1, ten slots later.
note WATCHDOG=1
[[ $message == WATCHDOG=1 ]] || { echo "service_syscalls: then: $message"; exit 1; }
[[ $sender == "$reader_pid" ]] || { echo "service_syscalls: WATCHDOG=1 came from $sender"; exit 1; }

exec {http}<>"/dev/tcp/127.0.0.1/$port" || { echo "service_syscalls: nothing serves 127.0.0.1:$port"; exit 1; }
printf 'GET /metrics HTTP/1.0\r\n\r\n' >&"$http"
scrape=$(timeout "$patience" cat <&"$http")
exec {http}>&-
kill -TERM "$reader_pid"
status=0
wait "$run" || status=$?
if ((status != 0)); then
  echo "service_syscalls: the reader through the mock tree ended with status $status:"
  cat "$work/discovery.err"
  exit 1
fi
# NotifyAccess=main: systemd takes notifications from the process it started.
first_pid=$(awk '{ print $1; exit }' "$work/discovery.trace")
[[ $reader_pid == "$first_pid" ]] || {
  echo "service_syscalls: notifications came from $reader_pid, not the reader ($first_pid)"
  exit 1
}
up='ykt7410_up\{port="/dev/ttyACM0"[^}]*\} 1'
grep -qE "$up" <<<"$scrape" || { echo "service_syscalls: the scrape: $scrape"; exit 1; }
grep -qE "$up" "$work/textfile/ykt7410.prom" || {
  echo "service_syscalls: the textfile:"
  cat "$work/textfile/ykt7410.prom"
  exit 1
}
grep -q '0x0' "$work/logs/readings.csv" || {
  echo "service_syscalls: no reading in the --output file:"
  cat "$work/logs/readings.csv"
  exit 1
}

"$sim" >"$work/board" &
started+=($!)
exec {board}<"$work/board"
read -r -t "$patience" -u "$board" line || { echo "service_syscalls: the simulated board said nothing"; exit 1; }
port=$("$probe" free-port)
if ! strace -f -qq -e trace=all -o "$work/port.trace" \
  "$reader" --port "$line" -n 5 -i 50ms --output "$work/logs/port.csv" \
  --serve "127.0.0.1:$port" --textfile "$work/textfile" 2>"$work/port.err"; then
  echo "service_syscalls: the reader on $line failed:"
  cat "$work/port.err"
  exit 1
fi
[[ $(grep -c '0x0' "$work/logs/port.csv") == 5 ]] || {
  echo "service_syscalls: not five readings from $line:"
  cat "$work/logs/port.csv"
  exit 1
}

# ---- The calls made ----

# Names from the lines that start a call; a resumed call, a signal or an
# exit says no new name. Any other line is a form this test cannot read.
traced_calls() {
  awk '
    /^[0-9]+ +[a-z_][a-z0-9_]*\(/ { sub(/^[0-9]+ +/, ""); sub(/\(.*/, ""); print; next }
    /^[0-9]+ +<\.\.\. [a-z_][a-z0-9_]* resumed>/ || /^[0-9]+ +(---|\+\+\+) / { next }
    { print "service_syscalls: unread trace line: " $0 > "/dev/stderr"; bad = 1 }
    END { exit bad }' "$1" | sort -u
}
traced_calls "$work/discovery.trace" >"$work/discovery.calls"
traced_calls "$work/port.trace" >"$work/port.calls"
mapfile -t seen < <(sort -u "$work/discovery.calls" "$work/port.calls")

outside=()
for call in "${seen[@]}"; do
  [[ -n ${allowed[$call]:-} ]] || outside+=("$call")
done
if ((${#outside[@]} > 0)); then
  echo "service_syscalls: the reader made calls that $unit does not allow:"
  for call in "${outside[@]}"; do
    grep -hm1 -E "^[0-9]+ +$call\(" "$work/discovery.trace" "$work/port.trace" || true
  done
  exit 1
fi

if grep -qx 'ProcSubset=pid' "$unit"; then
  # Only the processes' own folders are left under /proc.
  hidden=$(grep -hoE '"/proc(/[^"]*)?"' "$work/discovery.trace" "$work/port.trace" |
    grep -vE '^"/proc(/(self|thread-self|[0-9]+)(/[^"]*)?)?/?"$' | sort -u || true)
  if [[ -n $hidden ]]; then
    echo "service_syscalls: the reader reads under /proc what ProcSubset=pid hides:"
    echo "$hidden"
    exit 1
  fi
fi

echo "service_syscalls: ${#seen[@]} distinct system calls, all allowed by the unit" \
  "($(wc -l <"$work/discovery.calls") through the mock tree, $(wc -l <"$work/port.calls") on $line):"
echo "${seen[*]}"
