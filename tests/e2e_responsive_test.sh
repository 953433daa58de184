#!/usr/bin/env bash
# No action freezes the window: at a high count on a view inside the set, where every
# pixel costs every iteration, a step back recomputes the view from 0, and the keys
# pressed meanwhile are still answered at once: c changes the title within 0.2 s, and q
# ends the explorer. Real key presses under an in-memory X server; exit 77 without one.
set -uo pipefail

binary=$(realpath "${1:?usage: e2e_responsive_test.sh path/to/mandelscope}")
width=320
height=240

source "$(dirname "$0")/support/window_test.sh"
need_tools Xvfb xdotool xwininfo
start_server_or_skip
# Inside the main cardioid: no pixel ever escapes.
SDL_VIDEODRIVER=x11 "$binary" -r -0.1 -i 0.1 -z 0.02 -x "$width" -y "$height" >"$work/out.txt" 2>"$work/err.txt" &
explorer_pid=$!
window_open() { [[ "$(window_geometry "$explorer_pid")" == "${width}x${height}+"* ]]; }
wait_for 10 window_open || fail "no ${width}x${height} window appeared: $(cat "$work/err.txt")"
wid=$(xdotool search --pid "$explorer_pid" 2>/dev/null | head -n 1)
title() { xdotool getwindowname "$wid" 2>/dev/null; }
iteration() { sed -nE 's/.* - iteration (-?[0-9]+), .*/\1/p' <<<"$(title)"; }
scheme() { sed -nE 's/.*, ([a-z_]+)$/\1/p' <<<"$(title)"; }
xdotool mousemove --window "$wid" 10 10

# Many steps per frame climb quickly to a count whose recomputation takes a while.
for _ in $(seq 40); do xdotool key shift+bracketright; done
deep_enough() { local n; n=$(iteration) && [ -n "$n" ] && [ "$n" -ge 6000 ]; }
wait_for 120 deep_enough || fail "the count did not reach 6000: $(title)"
xdotool key space
sleep 0.3

# Each try: a step back (Clear and a jump to the count less 20), then c at once.
answered=false
for try in 1 2 3; do
  before=$(scheme)
  target=$(( $(iteration) - 20 ))
  xdotool key ctrl+comma
  start=$(date +%s%N)
  xdotool key c
  # Polled without pauses: each look at the title is an X round trip of a few ms.
  while [ "$(scheme)" = "$before" ]; do
    (( $(date +%s%N) - start < 5000000000 )) || fail "c did not change the title during a step back: $(title)"
  done
  elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
  echo "try $try: the title changed ${elapsed_ms} ms after c" >&2
  done_back() { [ "$(iteration)" = "$target" ]; }
  wait_for 120 done_back || fail "the step back did not reach $target: $(title)"
  if ((elapsed_ms < 200)); then
    answered=true
    break
  fi
done
$answered || fail "c took 200 ms or more during a step back in three tries"

# q during a step back ends the explorer at once.
xdotool key ctrl+comma q
expect_clean_exit 2 "q did not end the explorer within 2 s of a step back"
echo "PASS: during a step back at a high count, c changed the title in ${elapsed_ms} ms and q ended the explorer"
