#!/usr/bin/env bash
# A soak run: the explorer in a real window under an in-memory X server, driven by a long
# stream of random key presses, its resident memory sampled throughout.
# Usage: scripts/soak.sh [minutes] [path/to/mandelscope]
#   minutes   how long to press keys (default 10; a fraction such as 0.35 is fine)
#   binary    the program to soak (default: the release build, built first)
# Passes when the explorer stays alive, ends with status 0 on q, and the peak of its
# resident memory after the warm-up never exceeds the peak during the warm-up by more than
# the bound below (2 MB). The warm-up is the first fifth of the run, at least 5 s, and at
# least until the opening tour (every kind of key in every precision) is done. Exit 77
# when Xvfb or xdotool is missing.
# SOAK_SEED fixes the random key sequence (the seed used is printed either way);
# SOAK_LOG names a file that keeps every sample: seconds, resident kB, key presses so far,
# peak resident kB so far.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

minutes=${1:-10}
binary=${2:-}
[[ "$minutes" =~ ^[0-9]*\.?[0-9]+$ ]] || { echo "usage: scripts/soak.sh [minutes] [binary]" >&2; exit 2; }
seconds=$(awk -v m="$minutes" 'BEGIN { s = int(m * 60 + 0.5); print (s < 10 ? 10 : s) }')
warmup=$(awk -v s="$seconds" 'BEGIN { w = int(s / 5); print (w < 5 ? 5 : w) }')
# The engine's arrays for the soak's window take about 3 MB in long double (zRe alone
# 1.2 MB); a precision switch frees them and takes them anew, and pans and zooms take
# scratch arrays of the same sizes, each in a mapping of its own (below) that goes back
# to the system when freed. Steady use therefore adds nothing; 2 MB over the warm-up's
# peak is less than one lost set of long double arrays, and any repeated loss adds up far beyond it within a minute.
rss_bound_kb=2048
# A fixed threshold keeps glibc from raising it at the first free of a large array, after
# which such arrays come from the heap and what they leave there stays resident: with it,
# every array of the engine has its own mapping and resident memory follows what is live.
mmap_threshold=65536
width=320
height=240
keys_per_batch=40
key_delay_ms=8

for tool in Xvfb xdotool xwininfo; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/setup.sh --tests)" >&2; exit 77; }
done

if [ -z "$binary" ]; then
  cd "$root"
  bash scripts/setup.sh --tests || exit 1
  { cmake --preset release && cmake --build --preset release -j "$(nproc)" --target mandelscope; } >/dev/null || exit 1
  binary="$root/build/release/mandelscope"
fi
[ -x "$binary" ] || { echo "soak: $binary is not a program" >&2; exit 2; }

# A few threads that sleep when idle: on a machine busy with other work, a full team of
# spinning threads makes every frame wait for the slowest core, and the keys pile up.
export OMP_NUM_THREADS=${OMP_NUM_THREADS:-4} OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-passive}

source "$root/scripts/xserver.sh"

fail() {
  echo "FAIL: $*" >&2
  [ -s "$work/err.txt" ] && tail -n 20 "$work/err.txt" >&2
  exit 1
}

# A sanitizer build keeps freed memory in quarantine and grows its shadow by design, so
# its memory is reported but not judged; its own checks stop it on any fault instead.
judge_memory=true
# All of ldd's output is read: after grep -q stops early, ldd can die of SIGPIPE and fail the test.
if command -v ldd >/dev/null && [[ "$(ldd "$binary" 2>/dev/null)" == *libasan* ]]; then
  judge_memory=false
  if [[ "${LSAN_OPTIONS:-}" != *suppressions=* ]]; then
    export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$root/tests/sanitizer/lsan.supp"
  fi
fi

# window_geometry (from xserver.sh) reads where the window is: not always at 0,0.
geometry=""
has_window() { geometry=$(window_geometry "$explorer_pid") && [[ "$geometry" == ${width}x${height}+* ]]; }
# An explorer that could not reach a server that was still starting has ended: no wait.
window_or_end() { has_window || ! kill -0 "$explorer_pid" 2>/dev/null; }
started=false
for attempt in 1 2 3; do
  start_server 1024x768 || continue
  MALLOC_MMAP_THRESHOLD_=$mmap_threshold SDL_VIDEODRIVER=x11 \
    "$binary" -x "$width" -y "$height" >"$work/out.txt" 2>"$work/err.txt" &
  explorer_pid=$!
  if wait_for 10 window_or_end && has_window; then
    started=true
    break
  fi
  echo "soak: attempt $attempt opened no window: $(tail -n 1 "$work/err.txt")" >&2
  kill "$explorer_pid" "$xvfb_pid" 2>/dev/null
  wait "$explorer_pid" "$xvfb_pid" 2>/dev/null
  explorer_pid=""
  xvfb_pid=""
done
$started || fail "no ${width}x${height} window in three attempts"

# Without a window manager the keyboard focus follows the pointer: put it on the window.
IFS='x+' read -r _ _ window_x window_y <<<"$geometry"
xdotool mousemove $((window_x + width / 2)) $((window_y + height / 2))

seed=${SOAK_SEED:-$(( $(date +%s) % 32768 ))}
RANDOM=$seed
echo "soak: $seconds s of random keys (seed $seed) on a ${width}x${height} window at +$window_x+$window_y"

# The generator mirrors what the keys change, so that the view, the frame rate and the
# steps per frame wander but stay where the picture has something to show and a frame
# remains quick; everything else is pressed freely. The centre is tracked in units of
# 2^-40 of the start view's width, where a pan moves an eighth of the current width.
steps=1
rate_level=0
zoom=0
centre_x=0
centre_y=0
limit=$((1 << 39))
pan() {
  local roll=$((RANDOM % 2)) move=0
  ((zoom >= -3 && zoom <= 37)) && move=$((1 << (37 - zoom)))
  if ((RANDOM % 2 == 0)); then
    if ((centre_x > limit)); then roll=0; elif ((centre_x < -limit)); then roll=1; fi
    if ((roll == 0)); then key=Left; ((centre_x -= move)); else key=Right; ((centre_x += move)); fi
  else
    if ((centre_y > limit)); then roll=0; elif ((centre_y < -limit)); then roll=1; fi
    if ((roll == 0)); then key=Up; ((centre_y -= move)); else key=Down; ((centre_y += move)); fi
  fi
}
zoom_key() {
  local inwards=$((RANDOM % 2))
  ((zoom > 70)) && inwards=0
  ((zoom < -3)) && inwards=1
  if ((inwards)); then key=equal; ((zoom += 1)); else key=minus; ((zoom -= 1)); fi
}
pick_key() {
  local roll=$((RANDOM % 100))
  if ((roll < 32)); then
    pan
  elif ((roll < 54)); then
    zoom_key
  elif ((roll < 60)); then
    key=c
  elif ((roll < 68)); then
    local backs=(comma shift+comma ctrl+comma ctrl+shift+comma)
    key=${backs[RANDOM % 4]}
  elif ((roll < 74)); then
    local singles=(period ctrl+period)
    key=${singles[RANDOM % 2]}
  elif ((roll < 78)); then
    key=BackSpace
  elif ((roll < 82)); then
    key=space
  elif ((roll < 91)); then
    if ((RANDOM % 2 == 0 && rate_level < 6)); then
      key=bracketright
      ((rate_level += 1))
    else
      key=bracketleft
      ((rate_level > -9)) && ((rate_level -= 1))
    fi
  else
    if ((RANDOM % 2 == 0 && steps < 6)); then
      key=shift+bracketright
      ((steps += 1))
    else
      key=shift+bracketleft
      ((steps > 1)) && ((steps -= 1))
    fi
  fi
}

# Runs of keys that take the view somewhere on purpose. A dive goes back to the start
# view's depth, pans to 0.33 + 0.31i (the upper right quadrant, where the precision
# follows the depth: a negative centre coordinate always asks for long double), zooms in
# far enough to pass from float through double into long double, and comes back out.
# An axis run pans across both axes and back.
eighth=$((1 << 37))
repeat_key() {
  local count=$1 name=$2 i
  for ((i = 0; i < count; i++)); do batch+=("$name"); done
}
dive_batch() {
  local depth=$((20 + RANDOM % 50)) i moves
  batch=()
  if ((zoom > 0)); then repeat_key "$zoom" minus; else repeat_key $((-zoom)) equal; fi
  zoom=0
  moves=$(((2 * eighth - centre_x + eighth / 2) >> 37))
  if ((moves > 0)); then repeat_key "$moves" Right; else repeat_key $((-moves)) Left; fi
  moves=$(((eighth - centre_y + eighth / 2) >> 37))
  if ((moves > 0)); then repeat_key "$moves" Down; else repeat_key $((-moves)) Up; fi
  centre_x=$((2 * eighth))
  centre_y=$eighth
  repeat_key "$depth" equal
  ((zoom += depth))
  for ((i = 0; i < 10; i++)); do pick_key; batch+=("$key"); done
  ((zoom -= depth))
  repeat_key "$depth" minus
}
axis_batch() {
  batch=()
  repeat_key 10 Right
  repeat_key 10 Up
  repeat_key 20 Down
  repeat_key 10 Up
  repeat_key 10 Left
}
random_batch() {
  local i
  batch=()
  for ((i = 0; i < keys_per_batch; i++)); do pick_key; batch+=("$key"); done
}
# A tour presses every kind of key in every precision: at the start view (long double,
# its centre is negative), then in the upper right quadrant at depths of float, double
# and long double, and back. Random keys reach some of these only now and then (a seed
# could first switch precision, or first take a type's scratch arrays, after a short
# warm-up), so the warm-up starts with tours and its peak holds what steady use takes at
# most; a closing tour makes every run switch precision after the warm-up, where a lost
# array shows.
every_key=(Left Right Up Down equal minus minus equal c comma shift+comma ctrl+comma
  ctrl+shift+comma period ctrl+period BackSpace space space bracketright bracketleft
  shift+bracketright shift+bracketleft)
tour_batch() {
  local depth moves
  batch=()
  if ((zoom > 0)); then repeat_key "$zoom" minus; else repeat_key $((-zoom)) equal; fi
  zoom=0
  moves=$(((-centre_x + eighth / 2) >> 37))
  if ((moves > 0)); then repeat_key "$moves" Right; else repeat_key $((-moves)) Left; fi
  ((centre_x += moves * eighth))
  moves=$(((-centre_y + eighth / 2) >> 37))
  if ((moves > 0)); then repeat_key "$moves" Down; else repeat_key $((-moves)) Up; fi
  ((centre_y += moves * eighth))
  batch+=("${every_key[@]}")
  repeat_key 2 Right
  repeat_key 1 Down
  for depth in 10 32 60; do
    repeat_key $((depth - zoom)) equal
    zoom=$depth
    batch+=("${every_key[@]}")
  done
  repeat_key "$zoom" minus
  repeat_key 1 Up
  repeat_key 2 Left
  zoom=0
}

# Resident memory now and its peak so far (kB): the peak also sees what came and went
# between two samples.
memory_kb() { awk '/^VmRSS:/ { rss = $2 } /^VmHWM:/ { hwm = $2 } END { if (rss && hwm) print rss, hwm }' "/proc/$explorer_pid/status" 2>/dev/null; }
alive() { kill -0 "$explorer_pid" 2>/dev/null && [ "$(awk '{ print $3 }' "/proc/$explorer_pid/stat" 2>/dev/null)" != Z ]; }

# The explorer drains its events once a frame, and SDL 1.2 drops what does not fit in its
# queue of 128 events (a press and a release each). So keys go in chunks, and the next
# chunk waits (at most 2 s) until the explorer's main thread sits in the frame's sleep,
# clock_nanosleep or nanosleep on x86-64: a machine busy with other work slows the
# stream instead of losing keys. Where /proc does not tell, the chunks just follow on.
chunk=40
in_frame_sleep() {
  local call
  read -r call _ <"/proc/$explorer_pid/task/$explorer_pid/syscall" 2>/dev/null || return 0
  [ "$call" = 230 ] || [ "$call" = 35 ]
}
wait_for_frame_sleep() {
  local tries=200
  while ((tries-- > 0)); do
    in_frame_sleep && return 0
    sleep 0.01
  done
}

presses=0
start=$SECONDS
samples=${SOAK_LOG:-$work/rss.txt}
: >"$samples"
# The first batch is two tours (the second finds the allocator as later switches do) and
# the warm-up lasts at least until they are done; one more tour starts as long before
# the end as one took, and random keys fill what time is left.
tour_seconds=""
closing_tour=false
while ! $closing_tour || ((SECONDS - start < seconds)); do
  if [ -z "$tour_seconds" ]; then
    tour_batch
    opening=("${batch[@]}")
    tour_batch
    batch=("${opening[@]}" "${batch[@]}")
  elif ! $closing_tour && ((SECONDS - start + tour_seconds >= seconds)); then
    tour_batch
    closing_tour=true
  else
    case $((RANDOM % 10)) in
      0) dive_batch ;;
      1) axis_batch ;;
      *) random_batch ;;
    esac
  fi
  for ((offset = 0; offset < ${#batch[@]}; offset += chunk)); do
    alive || fail "the explorer ended after $presses key presses"
    wait_for_frame_sleep
    keys=("${batch[@]:offset:chunk}")
    xdotool key --delay "$key_delay_ms" "${keys[@]}" || fail "xdotool could not press keys"
    ((presses += ${#keys[@]}))
  done
  # The opening tour's keys are all served before the sample that ends the warm-up.
  [ -n "$tour_seconds" ] || wait_for_frame_sleep
  memory=$(memory_kb)
  [ -n "$memory" ] || fail "the explorer ended after $presses key presses"
  read -r rss hwm <<<"$memory"
  echo "$((SECONDS - start)) $rss $presses $hwm" >>"$samples"
  if [ -z "$tour_seconds" ]; then
    ((warmup < SECONDS - start + 1)) && warmup=$((SECONDS - start + 1))
    tour_seconds=$(((SECONDS - start + 1) / 2))
  fi
done

# Keys still queued are served first; q then ends the run, paused or not. It is pressed
# again every few seconds in case a busy moment dropped it.
quit_sent=$SECONDS
exited() { ! kill -0 "$explorer_pid" 2>/dev/null; }
for ((tries = 0; tries < 10; tries++)); do
  wait_for_frame_sleep
  xdotool key q
  wait_for 3 exited && break
done
exited || fail "q did not end the explorer within $((SECONDS - quit_sent)) s"
wait "$explorer_pid"
status=$?
explorer_pid=""
echo "soak: q ended the explorer within $((SECONDS - quit_sent + 1)) s (presses of q: $((tries + 1)))"

report=$(awk -v warmup="$warmup" '
  { if ($1 < warmup) { if ($4 > warm) warm = $4 } else { if ($4 > late) late = $4; if (!after) after = $2 } }
  NR == 1 { first = $2 } { last = $2 }
  END { printf "%d %d %d %d %d %d\n", first, warm, after, late, last, NR }' "$samples")
read -r first warm after late last count <<<"$report"
echo "soak: $presses key presses, $count samples; resident memory (kB): start $first," \
  "warm-up peak $warm, first after warm-up $after, peak after warm-up $late, end $last"

[ "$status" -eq 0 ] || fail "the explorer ended with status $status after q"
[ ! -s "$work/out.txt" ] || fail "an interactive run printed: $(head -c 200 "$work/out.txt")"
((count >= 2 && late > 0)) || fail "too few samples after the warm-up of $warmup s"
if $judge_memory; then
  ((late - warm <= rss_bound_kb)) || fail "resident memory grew by $((late - warm)) kB after the warm-up (bound $rss_bound_kb kB)"
  echo "PASS: alive throughout, status 0 on q, memory within $rss_bound_kb kB of the warm-up peak"
else
  echo "PASS: alive throughout, status 0 on q (memory not judged under the sanitizers)"
fi
