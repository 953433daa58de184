#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with ASan and UBSan) in build/fuzz and runs each in
# turn for the given number of seconds (default 60), starting from the checked-in corpus.
# New inputs go to build/fuzz/corpus/TARGET; an input that breaks something is saved as
# build/fuzz/findings/TARGET-crash-... and the script ends with a non-zero status.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || { echo "usage: scripts/fuzz.sh [seconds]" >&2; exit 2; }

bash scripts/setup.sh --fuzz || exit 1
log=build/fuzz-build.log
mkdir -p build
if ! { cmake --preset fuzz && cmake --build --preset fuzz -j "$(nproc)" --target fuzz_options fuzz_facade; } >"$log" 2>&1; then
  grep -E "error|Error" "$log" | head -40
  echo "The fuzz build failed; the whole log is in $log." >&2
  exit 1
fi

# A few threads, so the row division is exercised without taking the whole machine.
export OMP_NUM_THREADS=${OMP_NUM_THREADS:-3} OMP_WAIT_POLICY=passive
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0"
# The option parser's inputs are short command lines; an operation sequence stops after
# 48 operations, which fit in well under 512 bytes. Long inputs are tried from the start
# (-len_control=0): a short run would otherwise see only the first few operations.
declare -A max_len=([options]=256 [facade]=512)
status=0
for target in options facade; do
  echo "== fuzz_$target for $seconds s =="
  mkdir -p "build/fuzz/corpus/$target" build/fuzz/findings
  build/fuzz/fuzz/fuzz_$target -max_total_time="$seconds" -max_len="${max_len[$target]}" -len_control=0 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="build/fuzz/findings/$target-" \
    "build/fuzz/corpus/$target" "fuzz/corpus/$target" 2>"build/fuzz/$target.log"
  result=$?
  grep -E "^stat::(number_of_executed_units|peak_rss_mb)|^Done|ERROR|SUMMARY" "build/fuzz/$target.log"
  if [ "$result" -ne 0 ]; then
    echo "fuzz_$target found a fault (status $result); see build/fuzz/$target.log" >&2
    status=1
  fi
done
exit $status
