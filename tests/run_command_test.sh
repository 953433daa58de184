#!/usr/bin/env bash
# The README's run command without a display: one line about the display for a window,
# while -b and -j still run on the dummy driver. It runs the explorer it is given, so the
# sanitizer suite tests its own build and nothing is built in the middle of a run.
set -u
binary=${1:?usage: run_command_test.sh path/to/mandelscope}
root="$(cd "$(dirname "$0")/.." && pwd)"
fail() { echo "FAIL: $*"; exit 1; }
run() { env -u DISPLAY -u WAYLAND_DISPLAY MANDELSCOPE_BINARY="$binary" bash "$root/scripts/run.sh" "$@"; }

err=$(run -x 64 -y 48 2>&1 >/dev/null)
status=$?
[ "$status" -ne 0 ] || fail "a window without a display should fail"
[ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || fail "expected one line, got: $err"
case "$err" in *display*) ;; *) fail "the line should speak of the display: $err" ;; esac

out=$(run -x 64 -y 48 -j 2>/dev/null)
status=$?
[ "$status" -eq 0 ] || fail "-j without a display exited $status"
case "$out" in *"sec total"*) ;; *) fail "-j printed no result line: $out" ;; esac

out=$(run -f -x 32 -y 24 -b 2>/dev/null)
[ $? -eq 0 ] || fail "-b without a display failed"
case "$out" in *"sec misc"*) ;; *) fail "-b printed no status line" ;; esac
echo "run command: ok"
