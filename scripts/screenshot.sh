#!/usr/bin/env bash
# Captures the explorer's window from a real run under an in-memory X server, for the README.
# Usage: scripts/screenshot.sh [output.png] [seconds] [-- explorer options]
# MANDELSCOPE_BINARY names an explorer already built, which then runs without a build.
set -euo pipefail
binary=""
[ -z "${MANDELSCOPE_BINARY:-}" ] || binary=$(realpath "$MANDELSCOPE_BINARY")
cd "$(dirname "$0")/.."

output=${1:-docs/mandelscope.png}
seconds=${2:-6}
shift $(($# < 2 ? $# : 2))
[ "${1:-}" = "--" ] && shift
options=("$@")
[ ${#options[@]} -eq 0 ] && options=(-x 640 -y 480)

if [ -z "$binary" ]; then
  bash scripts/setup.sh --tests
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$(nproc)" --target mandelscope >/dev/null
  binary=build/release/mandelscope
fi

source scripts/xserver.sh
start_server 1280x1024 || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }

SDL_VIDEODRIVER=x11 "$binary" "${options[@]}" &
explorer_pid=$!
geometry=""
for _ in $(seq 100); do
  geometry=$(window_geometry "$explorer_pid") && break
  kill -0 "$explorer_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$geometry" ] || { echo "the explorer opened no window" >&2; cat "$work/xvfb.log" >&2; exit 1; }

# The picture deepens by one iteration per frame; let it refine before the capture.
sleep "$seconds"
import -window root "$work/root.png"
mkdir -p "$(dirname "$output")"
convert "$work/root.png" -crop "$geometry" +repage -strip "$output"
echo "wrote $output (${geometry%%+*})"
