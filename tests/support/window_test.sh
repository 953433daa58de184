# Sourced by the tests that drive the explorer in a real window: the X server of
# scripts/xserver.sh and the steps all of them take with it.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Skips the test (exit 77) unless every tool named is installed.
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed" >&2; exit 77; }
  done
}

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xserver.sh"

# Xlib keeps a few start-up strings it never frees; a sanitizer build should not fail on
# them. A suppressions file given by the caller is left in force.
if [[ "${LSAN_OPTIONS:-}" != *suppressions=* ]]; then
  printf 'leak:libX11.so\n' >"$work/lsan.supp"
  export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$work/lsan.supp"
fi

# A 1024x768 screen, or the test is skipped.
start_server_or_skip() {
  start_server 1024x768 || { echo "SKIP: Xvfb did not start: $(tail -n 3 "$work/xvfb.log")" >&2; exit 77; }
}

# Fails unless the explorer ends within $1 seconds (else the message $2) with status 0.
expect_clean_exit() {
  exited() { ! kill -0 "$explorer_pid" 2>/dev/null; }
  wait_for "$1" exited || fail "$2"
  wait "$explorer_pid"
  local status=$?
  explorer_pid=""
  [ "$status" -eq 0 ] || fail "the explorer ended with status $status: $(cat "$work/err.txt")"
}

# Writes the window's pixels (at $geometry on the screen) to $1.png and prints their digest.
shot() {
  import -window root "$work/root.png" || return 1
  convert "$work/root.png" -crop "$geometry" +repage "$work/$1.png" || return 1
  convert "$work/$1.png" rgb:- | md5sum | cut -d' ' -f1
}
colours() { convert "$work/$1.png" -format '%k' info:; }

# Fails unless the window's picture $work/$1.png is, pixel for pixel, the picture that
# mandelscope-render (at $2) makes of the deep caption $3.
same_as_renderer_of_caption() {
  local caption=$3 different
  [[ "$caption" =~ ^mandelscope\ -r\ ([^ ]+)\ -i\ ([^ ]+)\ -z\ ([^ ]+)\ -x\ ([0-9]+)\ -y\ ([0-9]+)\ -\ iteration\ ([0-9]+),\ deep,\ [0-9]+-bit\ reference,\ ([a-z_]+)$ ]] ||
    fail "unexpected caption: $caption"
  "$2" --re "${BASH_REMATCH[1]}" --im "${BASH_REMATCH[2]}" --scale "${BASH_REMATCH[3]}" \
    --width "${BASH_REMATCH[4]}" --height "${BASH_REMATCH[5]}" --iterations "${BASH_REMATCH[6]}" \
    --colors "${BASH_REMATCH[7]}" --precision window --output "$work/rendered.png" 2>"$work/render_err.txt" ||
    fail "mandelscope-render failed: $(cat "$work/render_err.txt")"
  different=$(compare -metric AE "$work/$1.png" "$work/rendered.png" null: 2>&1 | cut -d' ' -f1)
  [ "$different" = "0" ] || fail "$different pixels of the window differ from mandelscope-render's picture of: $caption"
}

# Waits for the explorer's $width x $height window, keeps where it is in $geometry, and
# puts the pointer over its middle, which gives it the keyboard.
point_at_window() {
  geometry=""
  window_open() { geometry=$(window_geometry "$explorer_pid") && [[ "$geometry" == "${width}x${height}+"* ]]; }
  wait_for 20 window_open || fail "no ${width}x${height} window appeared: $(cat "$work/err.txt")"
  local origin=${geometry#*+}
  xdotool mousemove $((${origin%+*} + width / 2)) $((${origin#*+} + height / 2))
}

# Pauses the explorer and steps it back, so that the view is computed again from nothing
# to the caption's depth; once the picture holds still, fails unless it is the picture
# mandelscope-render (at $1) makes of the caption, which it leaves in $caption.
stepped_back_is_renderers() {
  xdotool key space
  sleep 0.3
  xdotool key comma
  settled() {
    local first
    first=$(shot settled) || return 1
    sleep 0.5
    [ "$(shot settled_again)" = "$first" ] && [[ "$(title)" =~ iteration\ ([0-9]+), ]]
  }
  wait_for 60 settled || fail "the stepped-back picture did not settle"
  caption=$(title)
  same_as_renderer_of_caption settled_again "$1" "$caption"
}
