# Sourced by the scripts that run the explorer in a real window: an in-memory X server
# on a free display, a scratch folder, and clean-up of both (and of the explorer) on exit.
# Sets: work, xvfb_pid, explorer_pid (for the caller to fill), DISPLAY.

work=$(mktemp -d)
xvfb_pid=""
explorer_pid=""
cleanup() {
  if [ -n "$explorer_pid" ]; then kill "$explorer_pid" 2>/dev/null; wait "$explorer_pid" 2>/dev/null; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Polls a command every tenth of a second for at most $1 seconds.
wait_for() {
  local seconds=$1
  shift
  local tries=$((seconds * 10))
  while ((tries-- > 0)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# -displayfd lets the server pick a free display number and tell us which. -noreset keeps
# the server from resetting when the readiness poll's connection closes, which would make
# the explorer's own connection fail a moment later. $1 is the screen's size, e.g. 1024x768.
start_server() {
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  display_known() { [ -s "$work/display" ]; }
  if wait_for 10 display_known; then
    export DISPLAY=":$(head -n 1 "$work/display")"
    # No GPU here: sdl12-compat then shows its surface without Mesa's software GL, whose
    # allocations leak once it is unloaded (classic SDL ignores all three).
    export SDL12COMPAT_OPENGL_SCALING=0 SDL_FRAMEBUFFER_ACCELERATION=0 SDL_RENDER_DRIVER=software
    wait_for 10 xwininfo -root >/dev/null 2>&1 && return 0
  fi
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=""
  return 1
}

# Prints the geometry (WxH+X+Y) of the window that process $1 opened, or fails while it has
# none. The position is read, not assumed: classic SDL opens at 0,0, sdl12-compat centres.
window_geometry() {
  local id shell
  id=$(xdotool search --pid "$1" 2>/dev/null | head -n 1)
  [ -n "$id" ] || return 1
  shell=$(xdotool getwindowgeometry --shell "$id" 2>/dev/null) || return 1
  (eval "$shell" && echo "${WIDTH}x${HEIGHT}+${X}+${Y}")
}
