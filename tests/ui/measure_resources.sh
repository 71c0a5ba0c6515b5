#!/usr/bin/env bash
# CPU time and resident memory of the window with Auto Read every 0.5 s on the
# simulated board (window_demo --run, board in a child process), sampled from
# /proc. Prints the samples, the average CPU share and the RSS slope.
#
#   tests/ui/measure_resources.sh [build-dir] [seconds] [interval]
#
# build-dir: the build folder with tests/ui/window_demo (default build);
# seconds: how long to measure (default 180); interval: seconds between two
# samples (default 10). Exits 0 once it has printed its figures.
#
# Runs under Xvfb when xvfb-run is present, else on the offscreen platform.
set -euo pipefail
build=${1:-build}
seconds=${2:-180}
step=${3:-10}
demo="$build/tests/ui/window_demo"
[[ -x $demo ]] || { echo "no $demo; build the window_demo target first" >&2; exit 2; }

if [[ -z ${MEASURE_INNER:-} ]]; then
  if command -v xvfb-run >/dev/null; then
    exec env MEASURE_INNER=1 xvfb-run -a "$0" "$build" "$seconds" "$step"
  fi
  export QT_QPA_PLATFORM=offscreen
fi

log=$(mktemp)
samples=$(mktemp)
"$demo" --run >"$log" 2>&1 &
pid=$!
# The demo ends by this signal, which is no failure of the measurement: its
# status must not become the script's (set -e holds in the trap too).
stop_demo() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -f "$log" "$samples"
}
trap stop_demo EXIT

# Start counting once Auto Read runs at 0.5 s.
for _ in $(seq 100); do
  grep -q "auto read every 0.5 s" "$log" && break
  sleep 0.1
done
grep -q "auto read every 0.5 s" "$log" || { cat "$log" >&2; echo "auto read did not start" >&2; exit 1; }

ticks=$(getconf CLK_TCK)
sample() {  # elapsed seconds, CPU seconds, RSS kB
  local stat rss
  stat=$(cut -d' ' -f14,15 "/proc/$pid/stat")
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
  echo "$(date +%s.%N) ${stat% *} ${stat#* } $rss"
}

start=$(date +%s)
while (($(date +%s) - start <= seconds)); do
  sample >>"$samples"
  sleep "$step"
done

# The RSS slope leaves out the first sample, taken while the first readings
# still fill caches.
awk -v ticks="$ticks" '
  NR == 1 { t0 = $1; c0 = ($2 + $3) / ticks }
  {
    t = $1 - t0; cpu = ($2 + $3) / ticks - c0; rss = $4
    printf "t=%6.1f s  cpu=%7.3f s  rss=%6d kB\n", t, cpu, rss
    if (NR > 1) { n++; st += t; sr += rss; stt += t * t; str += t * rss }
    lastT = t; lastCpu = cpu; if (rss > maxRss) maxRss = rss
    if (NR == 2) firstRss = rss
    lastRss = rss
  }
  END {
    slope = (n * str - st * sr) / (n * stt - st * st)
    printf "average CPU: %.3f %% of a core over %.0f s\n", 100 * lastCpu / lastT, lastT
    printf "RSS: max %d kB; after the first sample %d -> %d kB, slope %.2f kB/min (%.1f kB/hour)\n",
           maxRss, firstRss, lastRss, slope * 60, slope * 3600
  }' "$samples"
