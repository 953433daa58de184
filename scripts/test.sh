#!/usr/bin/env bash
# Sets up, builds incrementally and runs the whole test suite: the release build first,
# then the same suite under AddressSanitizer and UndefinedBehaviorSanitizer.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --tests || exit 1
jobs=$(nproc)
status=0
for preset in release asan; do
  log="build/$preset-build.log"
  mkdir -p build
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -j "$jobs"; } >"$log" 2>&1; then
    grep -E "error|Error" "$log" | head -40
    echo "The $preset build failed; the whole log is in $log." >&2
    exit 1
  fi
  echo "== $preset =="
  ctest --preset "$preset" -j "$jobs" || status=1
done
exit $status
