#!/usr/bin/env bash
# peers_bench.sh [-n RUNS] [-r ROW]... [RENDERER]
# Times mandelscope-render beside two independent programs of the same field from Debian,
# XaoS and fractalnow (installed with apt-get when missing), on the same views: each row's
# programs run in turn, A B C A B C ..., RUNS times (default 3), and the script prints the
# median wall time of each, the fastest peer, and the renderer's time over that peer's.
# Every peer runs at its default and at its fastest setting that computes every pixel;
# a setting that takes over a minute runs once. Not part of the test suite: it takes
# twenty minutes or more, longer on a busy machine.
#   ./scripts/peers_bench.sh                 # every row
#   ./scripts/peers_bench.sh -n 5 -r whole   # one row, five runs
set -euo pipefail
runs=3
only=()
while [ $# -gt 0 ]; do
  case $1 in
    -n) runs=$2; shift 2 ;;
    -r) only+=("$2"); shift 2 ;;
    *) break ;;
  esac
done
render=${1:-build/release/renderer/mandelscope-render}
[ -x "$render" ] || { echo "peers_bench.sh: no renderer at $render (build the release preset first)" >&2; exit 1; }
render=$(realpath "$render")

if ! command -v xaos >/dev/null || ! command -v fractalnow >/dev/null; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get install -y xaos fractalnow >/dev/null ||
    { "${as_root[@]}" apt-get update >/dev/null && "${as_root[@]}" apt-get install -y xaos fractalnow >/dev/null; } ||
    { echo "peers_bench.sh: cannot install xaos and fractalnow" >&2; exit 1; }
fi
threads=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen  # XaoS renders without a display

# The views: the seahorse valley's centre, and a point beside the preperiodic point -i
# for the deep rows (both programs put the imaginary axis upwards; the renderer's --im
# is negated, as the explorer's -i).
seahorse_re=-0.743643887037151 seahorse_im=0.131825904205330
deep_re=-4.794357577070157100725407212267819018574062133462329576055e-51
deep_im=-1.0000000000000000000000000000000000000000000000000023923271004077707276714428869498720479079045754560958164

negated() { case $1 in -*) echo "${1#-}" ;; *) echo "-$1" ;; esac; }
width_of() { awk -v h="$1" -v w="$2" -v r="$3" 'BEGIN { printf "%.16g", h * w / r }'; }

# mandelscope-render: CX CY HEIGHT ITERATIONS W H [more options]
ms() {
  local cx=$1 cy=$2 height=$3 n=$4 w=$5 h=$6; shift 6
  local scale
  scale=$(awk -v h="$height" 'BEGIN { printf "%.16g", h / 2.5 }')
  "$render" --re "$cx" --im "$(negated "$cy")" --scale "$scale" --iterations "$n" --width "$w" --height "$h" \
    --quiet "$@" -o "$work/ms.png"
}
# XaoS from an .xaf of its commands: FILE W H [more options]
xaos_run() {
  local file=$1 w=$2 h=$3; shift 3
  rm -rf "$work/xaos" && mkdir -p "$work/xaos"
  xaos "$@" -render "$file" -size "${w}x${h}" -basename "$work/xaos/f" -renderframerate 10 >/dev/null 2>&1
}
xaf() { # CX CY HEIGHT ITERATIONS W H: one frame
  local file=$work/view-$RANDOM.xaf
  printf "(initstate)\n(formula 'mandel)\n(maxiter %s)\n(view %s %s %s %s)\n(usleep 100000)\n" \
    "$4" "$1" "$2" "$(width_of "$3" "$5" "$6")" "$3" >"$file"
  echo "$file"
}
# fractalnow: CX CY HEIGHT ITERATIONS W H [more options]
fn_config() {
  local file=$work/view-$RANDOM.config
  printf 'c075\nmandelbrot\n%s %s %s %s\n2 %s\n1\n0x0\niterationcount\ndiscrete\nlog\n1 0\n%s\n' \
    "$1" "$2" "$(width_of "$3" "$5" "$6")" "$3" "$4" "0 0xff 0.25 0xffffff 0.5 0xffff00 0.75 0xff0000 1 0xff" >"$file"
  echo "$file"
}
fn() {
  local cx=$1 cy=$2 height=$3 n=$4 w=$5 h=$6; shift 6
  fractalnow -j "$threads" "$@" -c "$(fn_config "$cx" "$cy" "$height" "$n" "$w" "$h")" -x "$w" -o "$work/fn.ppm" >/dev/null
}
# Multiple precision for fractalnow: the bits of a pixel below 1, and a margin.
mp_bits() { awk -v h="$1" -v r="$2" 'BEGIN { printf "%d", -log(h / r) / log(2) + 32 }'; }

# A zoom film of FRAMES frames from height 2.5 down to FINAL, W x H, ITERATIONS.
film_ms() { # FRAMES W H ITERATIONS FINAL
  "$render" --re "$seahorse_re" --im "$(negated "$seahorse_im")" --scale 1 --iterations "$4" --width "$2" --height "$3" \
    --zoom-to "$(awk -v f="$5" 'BEGIN { printf "%.16g", f / 2.5 }')" --frames "$1" --quiet -o "$work/frame-%03d.png"
}
film_xaos() { # FRAMES W H ITERATIONS FINAL [xaos options]: frames at 10 a second
  local frames=$1 w=$2 h=$3 n=$4 final=$5; shift 5
  local file=$work/film.xaf
  printf "(initstate)\n(formula 'mandel)\n(maxiter %s)\n(view %s %s %s 2.5)\n(morphview %s %s %s %s)\n(usleep %s)\n" \
    "$n" "$seahorse_re" "$seahorse_im" "$(width_of 2.5 "$w" "$h")" "$seahorse_re" "$seahorse_im" \
    "$(width_of "$final" "$w" "$h")" "$final" "$((frames * 100000))" >"$file"
  xaos_run "$file" "$w" "$h" "$@"
}
film_fn() { # FRAMES W H ITERATIONS FINAL [fractalnow options]: one run per frame
  local frames=$1 w=$2 h=$3 n=$4 final=$5; shift 5
  for k in $(seq 0 $((frames - 1))); do
    fn "$seahorse_re" "$seahorse_im" "$(awk -v k="$k" -v f="$final" -v m="$frames" \
      'BEGIN { printf "%.16g", 2.5 * exp(log(f / 2.5) * k / (m - 1)) }')" "$n" "$w" "$h" "$@"
  done
}

has_option() { "$render" --help | grep -q -- "$1"; }
seconds() { # the wall time of one command, or "fail"
  local start end
  start=$(date +%s.%N)
  if timeout 900 "$@"; then
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
  else
    echo fail
  fi
}
median() { printf '%s\n' "$@" | grep -v fail | sort -n |
  awk '{ v[NR] = $1 } END { if (NR == 0) print "fail"; else print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One row: NAME, then "LABEL=COMMAND" for the renderer first and each peer after it.
row() {
  local name=$1; shift
  if [ ${#only[@]} -gt 0 ] && [[ ! " ${only[*]} " == *" $name "* ]]; then return; fi
  local -a labels=() commands=() times=()
  for entry in "$@"; do labels+=("${entry%%=*}"); commands+=("${entry#*=}"); times+=(""); done
  # A setting that took more than a minute is not run again: its one time stands.
  for _ in $(seq "$runs"); do
    for i in "${!commands[@]}"; do
      local first=${times[i]%% *}
      if [ -n "$first" ] && [ "$first" != fail ] && awk -v t="$first" 'BEGIN { exit !(t > 60) }'; then continue; fi
      times[i]+="$(seconds bash -c "${commands[i]}") "
    done
  done
  local ours best="" best_label="" line
  ours=$(median ${times[0]})
  line=$(printf '%-10s %s %s s' "$name" "${labels[0]}" "$ours")
  for i in "${!labels[@]}"; do
    [ "$i" -eq 0 ] && continue
    local m
    m=$(median ${times[i]})
    line+=$(printf ' | %s %s s' "${labels[i]}" "$m")
    if [ "$m" != fail ] && { [ -z "$best" ] || awk -v a="$m" -v b="$best" 'BEGIN { exit !(a < b) }'; }; then
      best=$m best_label=${labels[i]}
    fi
  done
  if [ -n "$best" ] && [ "$ours" != fail ]; then
    line+=$(awk -v a="$ours" -v b="$best" -v l="$best_label" \
      'BEGIN { printf " || fastest peer %s %s s, ratio %.2f (%s)", l, b, a / b, a <= b ? "faster or equal" : "slower" }')
  fi
  echo "$line"
}

export -f ms xaos_run xaf fn fn_config negated width_of film_ms film_xaos film_fn
export render work threads seahorse_re seahorse_im deep_re deep_im

echo "peers_bench.sh: $runs alternating runs per program on $threads processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "times are medians of wall seconds; ratio = mandelscope-render / fastest peer (below 1: faster)"
row whole "mandelscope=ms -0.5 0 2.5 1000 1920 1080" \
  "xaos=xaos_run \$(xaf -0.5 0 2.5 1000 1920 1080) 1920 1080" \
  "xaos-all=xaos_run \$(xaf -0.5 0 2.5 1000 1920 1080) 1920 1080 -alwaysrecalc -threads $threads" \
  "fractalnow=fn -0.5 0 2.5 1000 1920 1080" \
  "fractalnow-i1-single=fn -0.5 0 2.5 1000 1920 1080 -i 1 -l single" \
  "fractalnow-i1-double=fn -0.5 0 2.5 1000 1920 1080 -i 1 -l double"
row seahorse "mandelscope=ms $seahorse_re $seahorse_im 2.5e-9 10000 1920 1080" \
  "xaos=xaos_run \$(xaf $seahorse_re $seahorse_im 2.5e-9 10000 1920 1080) 1920 1080" \
  "fractalnow=fn $seahorse_re $seahorse_im 2.5e-9 10000 1920 1080" \
  "fractalnow-i1-double=fn $seahorse_re $seahorse_im 2.5e-9 10000 1920 1080 -i 1 -l double"
row 1e-14 "mandelscope=ms $seahorse_re $seahorse_im 1e-14 20000 1920 1080" \
  "xaos=xaos_run \$(xaf $seahorse_re $seahorse_im 1e-14 20000 1920 1080) 1920 1080" \
  "fractalnow-ldouble=fn $seahorse_re $seahorse_im 1e-14 20000 1920 1080 -l ldouble" \
  "fractalnow-i1-ldouble=fn $seahorse_re $seahorse_im 1e-14 20000 1920 1080 -i 1 -l ldouble"
for depth in 1e-50 1e-100; do
  # XaoS stops at long double; fractalnow's deep views are MPFR at every pixel.
  row "$depth" "mandelscope=ms $deep_re $deep_im $depth 2000 1920 1080" \
    "fractalnow-mp=fn $deep_re $deep_im $depth 2000 1920 1080 -l mp -L $(mp_bits "$depth" 1080)" \
    "fractalnow-i1-mp=fn $deep_re $deep_im $depth 2000 1920 1080 -i 1 -l mp -L $(mp_bits "$depth" 1080)"
done
row film "mandelscope=film_ms 60 640 360 2000 1e-6" \
  "xaos=film_xaos 60 640 360 2000 1e-6" \
  "xaos-all=film_xaos 60 640 360 2000 1e-6 -alwaysrecalc" \
  "fractalnow=film_fn 60 640 360 2000 1e-6" \
  "fractalnow-i1=film_fn 60 640 360 2000 1e-6 -i 1"
if has_option --supersample; then
  row supersample "mandelscope=ms $seahorse_re $seahorse_im 2.5e-9 10000 1920 1080 --supersample 3" \
    "fractalnow=fn $seahorse_re $seahorse_im 2.5e-9 10000 1920 1080 -a oversampling -s 3" \
    "fractalnow-i1=fn $seahorse_re $seahorse_im 2.5e-9 10000 1920 1080 -a oversampling -s 3 -i 1 -l double"
else
  echo "supersample: skipped, this mandelscope-render has no --supersample"
fi
