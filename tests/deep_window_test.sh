#!/usr/bin/env bash
# A dive past long double in a real window: an in-memory X server, real key presses. The
# explorer starts in long double in seahorse valley and zooms in until the view is below
# 1e-20; the caption must say deep, the picture must be neither flat nor blocky, and once
# stepped back (which recomputes the view from nothing) it must be, pixel for pixel, what
# mandelscope-render paints for the caption's command. Exit 77 when no X server can run.
set -uo pipefail

binary=${1:?usage: deep_window_test.sh path/to/mandelscope [path/to/mandelscope-render]}
renderer=${2:-$(dirname "$binary")/renderer/mandelscope-render}
width=320
height=240
zooms=22  # 1e-14 / 2^22 is about 2.4e-21

source "$(dirname "$0")/support/window_test.sh"
need_tools Xvfb xdotool import convert compare xwininfo
[ -x "$renderer" ] || { echo "SKIP: no mandelscope-render beside $binary" >&2; exit 77; }
start_server_or_skip
SDL_VIDEODRIVER=x11 "$binary" -r -0.743643887037158704752191506114774 -i -0.131825904205311970493132056385139 \
  -z 1e-14 -x "$width" -y "$height" >"$work/out.txt" 2>"$work/err.txt" &
explorer_pid=$!
point_at_window

title() { xdotool search --classname mandelscope getwindowname %@ 2>/dev/null | head -n 1; }
# Pixels that differ from their right-hand neighbour: a picture of blocks ten pixels wide
# has at most one in ten.
edges() {
  convert "$work/$1.png" -roll +1+0 "$work/rolled.png"
  compare -metric AE "$work/$1.png" "$work/rolled.png" null: 2>&1 | cut -d' ' -f1
}

for ((zoom = 0; zoom < zooms; ++zoom)); do
  xdotool key equal
  sleep 0.15
done
deep_title() { [[ "$(title)" =~ ^mandelscope\ -r\ .*\ -z\ ([0-9.e+-]+)\ .*deep,\ [0-9]+-bit\ reference ]]; }
wait_for 20 deep_title || fail "the caption does not say deep after $zooms zooms: $(title)"
scale=$(title | sed -E 's/.* -z ([^ ]+) .*/\1/')
awk -v s="$scale" 'BEGIN { exit !(s < 1e-20) }' || fail "the dive did not pass 1e-20: scale $scale"

structured() {
  shot dive >/dev/null || return 1
  [ "$(colours dive)" -ge 500 ] && [ "$(edges dive)" -ge $((width * height / 2)) ]
}
wait_for 30 structured || fail "the deep picture is flat or blocky: $(colours dive) colours, $(edges dive) edges"

stepped_back_is_renderers "$renderer"

xdotool key q
expect_clean_exit 10 "q did not end the explorer"
echo "PASS: dived to $scale, deep in the caption, structured, and the renderer's picture of the caption"
