#!/usr/bin/env bash
# Sets up, builds incrementally and runs the whole test suite: the release build first,
# then the same suite under AddressSanitizer and UndefinedBehaviorSanitizer.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --tests || exit 1
jobs=$(nproc)
status=0
for preset in release asan; do
  cmake --preset "$preset" >/dev/null || exit 1
  cmake --build --preset "$preset" -j "$jobs" >/dev/null || { cmake --build --preset "$preset" -j 1 2>&1 | grep -E "error" | head -20; exit 1; }
  echo "== $preset ==" 
  ctest --preset "$preset" -j "$jobs" || status=1
done
exit $status
