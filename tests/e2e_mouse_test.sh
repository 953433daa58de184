#!/usr/bin/env bash
# The mouse in a real window, as a person uses it: an in-memory X server and real button
# and motion events through xdotool. The window title names the view, so each step reads
# it back: a click centres on the clicked pixel's c, the wheel keeps the point under the
# pointer, a drag pans by the dragged pixels, and undo and redo return to the exact titles.
# Exit 77 when no X server can run.
set -uo pipefail

binary=$(realpath "${1:?usage: e2e_mouse_test.sh path/to/mandelscope}")
width=320
height=240

source "$(dirname "$0")/support/window_test.sh"
need_tools Xvfb xdotool xwininfo import convert
start_server_or_skip
(cd "$work" && SDL_VIDEODRIVER=x11 exec "$binary" -x "$width" -y "$height" >"$work/out.txt" 2>"$work/err.txt") &
explorer_pid=$!
window_open() { [[ "$(window_geometry "$explorer_pid")" == "${width}x${height}+"* ]]; }
wait_for 10 window_open || fail "no ${width}x${height} window appeared: $(cat "$work/err.txt")"
wid=$(xdotool search --pid "$explorer_pid" 2>/dev/null | head -n 1)

title() { xdotool getwindowname "$wid" 2>/dev/null; }
# The title's -r, -i and -z as one line of three numbers.
view_of() { sed -E 's/^mandelscope -r ([^ ]+) -i ([^ ]+) -z ([^ ]+) .*/\1 \2 \3/' <<<"$1"; }
# Waits until the title differs from $1 and holds still for a moment (paused, it changes
# only through our actions); prints it.
new_title() {
  local before=$1 now=""
  changed() { now=$(title) && [ "$now" != "$before" ] && sleep 0.2 && [ "$(title)" = "$now" ]; }
  wait_for 10 changed || return 1
  echo "$now"
}
# Whether view $2 is view $1 moved so that the c of old pixel ($3, $4) is at new pixel ($5,
# $6), with the scale multiplied by $7: agreement to a millionth of a pixel.
moved_as() {
  awk -v a="$(view_of "$1")" -v b="$(view_of "$2")" -v x0="$3" -v y0="$4" -v x1="$5" -v y1="$6" \
    -v f="$7" -v w="$width" -v h="$height" 'BEGIN {
      split(a, p, " "); split(b, q, " ");
      hi0 = p[3] * 2.5; wi0 = hi0 * w / h; hi1 = q[3] * 2.5; wi1 = hi1 * w / h;
      # -i names the negated imaginary part; rows grow with the imaginary part.
      re0 = p[1] + wi0 * (x0 - int(w / 2)) / w; im0 = -p[2] + hi0 * (y0 - int(h / 2)) / h;
      re1 = q[1] + wi1 * (x1 - int(w / 2)) / w; im1 = -q[2] + hi1 * (y1 - int(h / 2)) / h;
      tol = hi1 / h * 1e-6; d = q[3] / p[3] - f;
      ok = (re0 - re1 < tol && re1 - re0 < tol && im0 - im1 < tol && im1 - im0 < tol && d < 1e-12 && -d < 1e-12);
      exit ok ? 0 : 1 }'
}

# The pointer over the window gives it the keyboard; Space pauses, so the title changes
# only through the mouse and keys from here on.
xdotool mousemove --window "$wid" 10 10
titled() { [[ "$(title)" == "mandelscope -r "* ]]; }
wait_for 10 titled || fail "no title: $(title)"
xdotool key space
sleep 0.3
start=$(new_title "") || fail "no title after the pause"

xdotool mousemove --window "$wid" 250 60 click 1
clicked=$(new_title "$start") || fail "a left click changed nothing: $(title)"
moved_as "$start" "$clicked" 250 60 $((width / 2)) $((height / 2)) 0.5 ||
  fail "the left click at 250,60 did not centre on its c and zoom in: '$start' -> '$clicked'"

# The wheel, at an even offset from the centre, keeps the point exactly under the pointer.
xdotool mousemove --window "$wid" 100 180 click 4
wheeled=$(new_title "$clicked") || fail "the wheel changed nothing"
moved_as "$clicked" "$wheeled" 100 180 100 180 0.5 || fail "the wheel moved its point: '$clicked' -> '$wheeled'"
xdotool mousemove --window "$wid" 100 180 click 5
unwheeled=$(new_title "$wheeled") || fail "the wheel down changed nothing"
moved_as "$wheeled" "$unwheeled" 100 180 100 180 2 || fail "the wheel down moved its point"

xdotool mousemove --window "$wid" 200 100 click 2
middle=$(new_title "$unwheeled") || fail "a middle click changed nothing"
moved_as "$unwheeled" "$middle" 200 100 $((width / 2)) $((height / 2)) 1 || fail "the middle click did not centre"

xdotool mousemove --window "$wid" 100 100 mousedown 1
xdotool mousemove --window "$wid" 120 110
xdotool mousemove --window "$wid" 140 125
sleep 0.2
[ "$(title)" = "$middle" ] || fail "the view moved before the drag's release: $(title)"
xdotool mouseup 1
dragged=$(new_title "$middle") || fail "the drag changed nothing"
moved_as "$middle" "$dragged" 100 100 140 125 1 || fail "the drag did not pan by 40, 25: '$middle' -> '$dragged'"

xdotool key ctrl+z
undone=$(new_title "$dragged") || fail "Ctrl-Z changed nothing"
[ "$undone" = "$middle" ] || fail "Ctrl-Z gave '$undone', not '$middle'"
xdotool key ctrl+z ctrl+z ctrl+z ctrl+z
wait_for 10 eval '[ "$(title)" = "$start" ]' || fail "undoing every change gave '$(title)', not '$start'"
xdotool key ctrl+y
redone=$(new_title "$start") || fail "Ctrl-Y changed nothing"
[ "$redone" = "$clicked" ] || fail "Ctrl-Y gave '$redone', not '$clicked'"
xdotool key ctrl+shift+z
wait_for 10 eval '[ "$(title)" = "$wheeled" ]' || fail "Ctrl-Shift-Z gave '$(title)', not '$wheeled'"

# s saves exactly the window's pixels; the title says where; the renderer reads it back.
# A view change's jump back to its depth may still be painting: s waits for a still picture.
still() {
  import -window "$wid" "$work/before.png" && sleep 0.3 && import -window "$wid" "$work/before2.png" &&
    [ "$(convert "$work/before.png" rgb:- | md5sum)" = "$(convert "$work/before2.png" rgb:- | md5sum)" ]
}
wait_for 20 still || fail "the picture did not settle before s"
xdotool key s
saved_file() { compgen -G "$work/mandelscope-*.png" >/dev/null; }
wait_for 10 saved_file || fail "s saved no picture: $(title)"
saved=$(compgen -G "$work/mandelscope-*.png" | head -n 1)
wait_for 5 eval '[[ "$(title)" == "mandelscope: saved $(basename "$saved")" ]]' || fail "the title after s: $(title)"
# The server may show the last frame a moment after the file is written.
shows_saved() {
  import -window "$wid" "$work/shot.png" &&
    [ "$(convert "$saved" rgb:- | md5sum)" = "$(convert "$work/shot.png" rgb:- | md5sum)" ]
}
wait_for 5 shows_saved || fail "the saved picture is not the window's"
"$(dirname "$binary")/renderer/mandelscope-render" --from "$saved" --width 40 --height 30 --quiet -o "$work/again.png" ||
  fail "the renderer could not read the saved view"
[ "$(convert "$work/again.png" -format '%wx%h' info:)" = 40x30 ] || fail "--width and --height did not override"

xdotool key q
expect_clean_exit 10 "q did not end the explorer"
echo "PASS: click, wheel, middle click and drag moved the view as named; undo and redo gave the exact titles; s saved the window's pixels"
