#!/usr/bin/env bash
# The explorer in a real window, used as a person would: an in-memory X server, real key
# presses through xdotool, screenshots through ImageMagick. Exit 77 when no X server can run.
set -uo pipefail

binary=${1:?usage: e2e_window_test.sh path/to/mandelscope}
width=320
height=240

tools=(Xvfb xdotool import convert xwininfo)
missing=false
for tool in "${tools[@]}"; do command -v "$tool" >/dev/null || missing=true; done
if $missing && [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  apt-get update -qq >/dev/null 2>&1
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    xvfb xdotool imagemagick x11-utils >/dev/null 2>&1
fi
source "$(dirname "$0")/support/window_test.sh"
need_tools "${tools[@]}"

# On a busy machine a server can still vanish under us, so the start is tried a few times.
start_explorer() {
  SDL_VIDEODRIVER=x11 "$binary" -x "$width" -y "$height" >"$work/out.txt" 2>"$work/err.txt" &
  explorer_pid=$!
}

geometry=""
window_open() {
  geometry=$(window_geometry "$explorer_pid") && [[ "$geometry" == "${width}x${height}+"* ]]
}
# An explorer that has exited will open no window: stop waiting for it at once.
window_open_or_exited() { window_open || ! kill -0 "$explorer_pid" 2>/dev/null; }
server_up=false
for attempt in 1 2 3; do
  start_server 1024x768 || continue
  server_up=true
  start_explorer
  wait_for 10 window_open_or_exited
  window_open && break
  # Servers starting side by side can briefly take each other's display; only an
  # explorer that got past SDL's start and still opened no window has failed.
  if ! grep -q "Couldn't initialize SDL" "$work/err.txt" && xwininfo -root >/dev/null 2>&1; then
    fail "no ${width}x${height} window appeared: $(cat "$work/err.txt")"
  fi
  kill "$explorer_pid" "$xvfb_pid" 2>/dev/null
  wait "$explorer_pid" "$xvfb_pid" 2>/dev/null
  explorer_pid=""
  xvfb_pid=""
done
$server_up || { echo "SKIP: Xvfb did not start: $(tail -n 3 "$work/xvfb.log")" >&2; exit 77; }
[ -n "$explorer_pid" ] && window_open || fail "no window in three attempts: $(cat "$work/err.txt")"
# Where the window opened: classic SDL puts it at 0,0, sdl12-compat centres it.
origin=${geometry#*+}
left=${origin%+*}
top=${origin#*+}
# Without a window manager the keyboard focus follows the pointer.
xdotool mousemove $((left + width / 2)) $((top + height / 2))

pixel() { convert "$work/$1.png" -format "%[pixel:p{$2,$3}]" info:; }

# The set: a varied picture in which the main cardioid (around -0.2 + 0i, column 200) is
# not coloured like the far outside (the top left corner).
shows_set() {
  shot start >/dev/null || return 1
  [ "$(colours start)" -ge 1000 ] && [ "$(pixel start 200 $((height / 2)))" != "$(pixel start 0 0)" ]
}
wait_for 10 shows_set || fail "the window does not show the set ($(colours start) colours)"

# Paused, the picture changes only through keys: it settles once Space has arrived.
xdotool key space
paused=""
settled() {
  paused=$(shot paused)
  sleep 0.3
  [ "$(shot paused_again)" = "$paused" ]
}
wait_for 5 settled || fail "the picture kept changing after Space"

# Waits until the picture differs from the digest $1; the new one goes to $2.png.
changed_from() {
  local before=$1 name=$2
  changes() { [ "$(shot "$name")" != "$before" ]; }
  wait_for 5 changes
}

xdotool key equal
changed_from "$paused" zoomed || fail "the equals key did not change the picture"
zoomed=$(shot zoomed)
[ "$(colours zoomed)" -ge 1000 ] || fail "the zoomed picture is not varied"

xdotool key c
changed_from "$zoomed" recoloured || fail "the c key did not change the picture"

# The caption: the command that reopens the zoomed view, then the state it shows.
title() { xdotool search --classname mandelscope getwindowname %@ 2>/dev/null | head -n 1; }
expected="^mandelscope -r -0\.5 -i -0 -z 0\.5 -x $width -y $height - iteration [0-9]+, long double, circus\$"
titled() { [[ "$(title)" =~ $expected ]]; }
wait_for 5 titled || fail "the caption does not show the zoomed, recoloured view: $(title)"

xdotool key q
expect_clean_exit 10 "q did not end the explorer"
[ ! -s "$work/out.txt" ] || fail "an interactive run printed: $(cat "$work/out.txt")"
echo "PASS: the set shown, zoomed, recoloured, captioned, and q ended it with status 0"
