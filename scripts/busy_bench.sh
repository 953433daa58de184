#!/usr/bin/env bash
# busy_bench.sh [-n RUNS] [MANDELSCOPE] [-- ARGS...]
# Times a run of mandelscope (default: -b at 640x480) on an idle machine and beside two
# CPU-bound processes of its own, alternating idle and busy runs, and prints the median
# of each. The two busy loops are bounded (they end by themselves after a few minutes at
# most) and are stopped when the script ends, however it ends.
set -euo pipefail
runs=5
if [ "${1:-}" = "-n" ]; then runs=$2; shift 2; fi
program=build/release/mandelscope
if [ $# -gt 0 ] && [ "$1" != "--" ]; then program=$1; shift; fi
[ "${1:-}" = "--" ] && shift
args=("$@")
[ ${#args[@]} -gt 0 ] || args=(-x 640 -y 480 -b)
[ -x "$program" ] || { echo "busy_bench.sh: no program at $program (build the release preset first)" >&2; exit 1; }

busy=()
stop_busy() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy[@]}"; do wait "$pid" 2>/dev/null || true; done
  busy=()
}
trap stop_busy EXIT
start_busy() {
  for _ in 1 2; do
    timeout 300 bash -c 'while :; do :; done' &
    busy+=($!)
  done
}

# The run's total seconds: the sum of the figures on its last line.
run_once() {
  SDL_VIDEODRIVER=dummy "$program" "${args[@]}" | tr '\r' '\n' | grep . | tail -1 |
    grep -oE '[0-9]+\.[0-9]+' | awk '{ s += $1 } END { printf "%.3f\n", s }'
}

idle=() loaded=()
for _ in $(seq "$runs"); do
  idle+=("$(run_once)")
  start_busy
  loaded+=("$(run_once)")
  stop_busy
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
mi=$(median "${idle[@]}") mb=$(median "${loaded[@]}")
echo "idle: ${idle[*]}"
echo "busy: ${loaded[*]}"
awk -v i="$mi" -v b="$mb" 'BEGIN { printf "median idle %.3f s, beside two busy processes %.3f s, ratio %.2f\n", i, b, b / i }'
