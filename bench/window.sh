#!/usr/bin/env bash
# Times the real window (offscreen) through whole analyses against the
# headless report on the same tree, alternating, and times what a user waits
# for on a big folder: its details, a re-sort by each column, expanding it,
# comparing it with a saved scan of itself; the treemap of each tree's root
# at 1,600 x 900 pixels, with and without names, and a selection moved in it,
# and its rings at 1,600 x 900; and Move to Trash of the source tree's folder
# of about 100,000 entries (the tree made exact after it) against a Refresh
# of its parent, in a trash of its own under the work dir, put back each time.
#
#   bench/window.sh [--runs N] [--build-dir DIR] [--workdir DIR]
#
# Uses the trees bench/run.sh made (source and wide under the work dir) and
# the build bench/run.sh made. Measures only; asserts nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=5 build=build-bench work=/tmp/kelvast-bench
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --build-dir) build=$2; shift 2 ;;
    --workdir) work=$2; shift 2 ;;
    *) echo "window.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
kelvast=$build/app/kelvast window=$build/bench/kelvast_window_bench
for f in "$kelvast" "$window"; do
  [ -x "$f" ] || { echo "window.sh: $f missing; run bench/run.sh first (or cmake --build $build)" >&2; exit 2; }
done
{ [ -d "$work/source" ] && [ -d "$work/wide" ]; } || { echo "window.sh: trees missing in $work; run bench/run.sh first" >&2; exit 2; }
export QT_QPA_PLATFORM=offscreen LC_ALL=C

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
now() { date +%s.%N; }
headless=() windowed=()
"$kelvast" --report "$work/source" >/dev/null  # warm-up
for ((r = 1; r <= runs; r++)); do
  start=$(now); "$kelvast" --report "$work/source" >/dev/null; end=$(now)
  headless+=("$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f", b - a}')")
  windowed+=("$("$window" --runs 1 "$work/source" 2>/dev/null |
    awk '/^analysis/ {for (i = 1; i < NF; i++) if ($i == "median") print $(i + 1)}')")
  echo "round $r: headless ${headless[-1]} s, window ${windowed[-1]} s"
done
h=$(printf '%s\n' "${headless[@]}" | median)
w=$(printf '%s\n' "${windowed[@]}" | median)
echo "source: headless report median $h s, window analysis median $w s, window / headless $(awk -v w="$w" -v h="$h" 'BEGIN {printf "%.2f", w / h}')"
echo "treemap of the source tree's root (layout and painting, goal 0.150 s):"
"$window" --runs 1 "$work/source" 2>/dev/null | grep '^treemap\|^rings' | sed 's/^/  /'
echo "  (rings: layout and painting, goal 0.150 s)"
echo "wide folder in the window (treemap goal 0.060 s):"
"$kelvast" --export "$work/wide" >"$work/wide.json"
"$window" --runs 1 "$work/wide" "$work/wide" "$work/wide.json" 2>/dev/null | sed 's/^/  /'
echo "Move to Trash of a folder of about 100,000 entries against a Refresh of its parent (goal: move / refresh <= 1):"
trash=$(mktemp -d "$work/trash-home-XXXXXX")
HOME=$trash XDG_DATA_HOME=$trash/data "$window" --runs "$runs" --trash "$work/source" 2>/dev/null | sed 's/^/  /'
rm -r "$trash"
