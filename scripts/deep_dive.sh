#!/usr/bin/env bash
# A dive to 1e-100 in a real window with real key presses, too long for the test suite:
# the explorer opens at scale 1 on the preperiodic point i (structure at every scale) and
# = is pressed until the caption's scale is below 1e-100. After every press the window
# must show structure within a few seconds: neither flat (no colour covers half of it,
# at least 16 colours) nor blocky (at least a twentieth of its pixels differ from their
# right-hand or lower neighbour), checked by the dive harness (mandelscope_dive --check).
# At the end, paused and stepped back, the window must be pixel for pixel what
# mandelscope-render paints for the caption's command.
# Usage: scripts/deep_dive.sh [path/to/mandelscope [WIDTHxHEIGHT [DEEPEST]]]
set -uo pipefail

cd "$(dirname "$0")/.."
binary=${1:-build/release/mandelscope}
size=${2:-1280x720}
deepest=${3:-1e-100}
renderer=$(dirname "$binary")/renderer/mandelscope-render
dive=$(dirname "$binary")/bench/mandelscope_dive
width=${size%x*}
height=${size#*x}

source tests/support/window_test.sh
need_tools Xvfb xdotool import convert compare xwininfo
[ -x "$renderer" ] || fail "no mandelscope-render beside $binary"
[ -x "$dive" ] || fail "no bench/mandelscope_dive beside $binary"
start_server 1600x1000 || fail "Xvfb did not start: $(tail -n 3 "$work/xvfb.log")"
SDL_VIDEODRIVER=x11 "$binary" -r 0 -i 1 -z 1 -x "$width" -y "$height" >"$work/out.txt" 2>"$work/err.txt" &
explorer_pid=$!
point_at_window

title() { xdotool search --classname mandelscope getwindowname %@ 2>/dev/null | head -n 1; }
scale() { sed -E 's/.* -z ([^ ]+) .*/\1/' <<<"$(title)"; }
# The structure check of a screenshot: the dive harness's own, as it checks the picture.
marks=""
structured() {
  import -window root "$work/root.miff" || return 1
  convert "$work/root.miff" -crop "$geometry" +repage "BMP3:$work/step.bmp" || return 1
  marks=$("$dive" --check "$work/step.bmp")
}

# The caption comes a moment after the window.
captioned() { [[ "$(title)" == mandelscope\ -r\ *\ -z\ * ]]; }
wait_for 20 captioned || fail "no caption with a scale: $(title)"

presses=0
seconds=()
while awk -v s="$(scale)" -v d="$deepest" 'BEGIN { exit !(s >= d) }'; do
  before=$(scale)
  start=$(date +%s%N)
  xdotool key equal
  moved() { [ "$(scale)" != "$before" ]; }
  wait_for 5 moved || fail "the scale did not change after a zoom key at $before: $(title)"
  wait_for 20 structured || fail "no structure at $(scale): $marks"
  seconds+=("$(( ($(date +%s%N) - start) / 1000000 ))")
  presses=$((presses + 1))
  ((presses % 25 == 0)) && echo "press $presses: $(title)" >&2
done
reached=$(scale)
median=$(printf '%s\n' "${seconds[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
echo "$presses presses to $reached; structure seen after median $median ms, at most $(printf '%s\n' "${seconds[@]}" | sort -n | tail -n 1) ms (screenshots included)"
[[ "$(title)" == *", deep, "* ]] || fail "the caption does not say deep: $(title)"

stepped_back_is_renderers "$renderer"
xdotool key q
expect_clean_exit 10 "q did not end the explorer"
echo "PASS: $presses real zoom keys to $reached, structure after every one, and the renderer's picture of: $caption"
