#!/usr/bin/env bash
# Deep counts on fresh random views, each judged pixel by pixel against a direct MPFR
# iteration at two precisions (tests/deep_stress.cpp says how views are found).
# Usage: scripts/deep_stress.sh [count] [seed]
#   count  how many views (default 10)
#   seed   the first view's seed (default: from the clock); view i has seed + i
# Views are 48x36 at depths from 1e-20 to 1e-300 (DEEP_STRESS_ARGS adds or overrides
# options, e.g. "--width 96 --height 72 --max-decades 60"). Prints one line per view and,
# for each that fails, the command that reproduces it; exit status 1 when any failed.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

count=${1:-10}
seed=${2:-$(date +%s)}
[[ "$count" =~ ^[0-9]+$ && "$seed" =~ ^[0-9]+$ ]] || { echo "usage: scripts/deep_stress.sh [count] [seed]" >&2; exit 2; }

cmake --preset release >/dev/null && cmake --build --preset release --target mandelscope_deep_stress -j8 >/dev/null ||
  { echo "deep_stress: build failed" >&2; exit 2; }
binary="$root/build/release/tests/mandelscope_deep_stress"

failed=()
failures=0
for ((i = 0; i < count; ++i)); do
  # shellcheck disable=SC2086 # DEEP_STRESS_ARGS is a list of options
  output=$("$binary" --seed $((seed + i)) ${DEEP_STRESS_ARGS:-})
  status=$?
  echo "$output" | head -1
  if [[ $status -ne 0 ]]; then
    failures=$((failures + 1))
    failed+=("$(echo "$output" | grep '^FAILED: ')" "$(echo "$output" | grep '^  view: ')")
    [[ -z "$output" ]] && failed+=("$binary --seed $((seed + i)) ${DEEP_STRESS_ARGS:-} (status $status)")
  fi
done
if [[ $failures -gt 0 ]]; then
  echo "$failures of $count views failed:"
  printf '%s\n' "${failed[@]}"
  exit 1
fi
echo "all $count views passed"
