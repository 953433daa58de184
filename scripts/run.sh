#!/usr/bin/env bash
# Sets up, builds incrementally and starts the explorer; every argument goes to it.
# MANDELSCOPE_BINARY names an explorer already built, which then runs without a build.
set -euo pipefail
binary=""
[ -z "${MANDELSCOPE_BINARY:-}" ] || binary=$(realpath "$MANDELSCOPE_BINARY")
cd "$(dirname "$0")/.."

if [ -z "$binary" ]; then
  bash scripts/setup.sh
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$(nproc)" --target mandelscope >/dev/null
  binary=build/release/mandelscope
fi

# -b and -j need no window system: they run on SDL's dummy driver when there is none.
headless_ok=false
OPTIND=1
while getopts ":bjfr:i:z:x:y:" option "$@"; do
  case "$option" in b | j) headless_ok=true ;; esac
done

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  if ! $headless_ok; then
    echo "mandelscope: the window needs a display (neither DISPLAY nor WAYLAND_DISPLAY is set); -b and -j run without one." >&2
    exit 1
  fi
  export SDL_VIDEODRIVER=dummy
fi
exec "$binary" "$@"
