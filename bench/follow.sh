#!/usr/bin/env bash
# Following changes on disk: the analysis with View > Follow Changes checked
# against one without, the catch-up of an rm -rf of 20,000 files (through
# kelvast_window_bench --follow), the catch-up of an rm -rf of 100,000 files
# (--burst FILES) inside the first folder two levels down the tree, the
# window's longest block meanwhile, against a Refresh of the analysed folder
# (kelvast_window_bench --follow --burst), and the window's wake-ups while nothing
# changes, with and without --follow (as root, --follow again without
# CAP_SYS_ADMIN, so through inotify watches): the context switches of all its
# threads (/proc/PID/task/*/status) and its processor ticks
# (/proc/PID/stat) over 10 seconds of idling after the analysis.
#
#   bench/follow.sh [--runs N] [--burst FILES] [--build-dir DIR] [--workdir DIR] [TREE]
#
# TREE defaults to the source tree bench/run.sh made. Measures only.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=3 build=build-bench work=/tmp/kelvast-bench idle=10 burst=100000
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --burst) burst=$2; shift 2 ;;
    --build-dir) build=$2; shift 2 ;;
    --workdir) work=$2; shift 2 ;;
    *) break ;;
  esac
done
tree=${1:-$work/source}
window=$build/app/kelvast-window bench=$build/bench/kelvast_window_bench
for f in "$window" "$bench"; do
  [ -x "$f" ] || { echo "follow.sh: $f missing; run bench/run.sh first (or cmake --build $build)" >&2; exit 2; }
done
[ -d "$tree" ] || { echo "follow.sh: $tree missing" >&2; exit 2; }
export QT_QPA_PLATFORM=offscreen LC_ALL=C

# Run as root the window follows through one fanotify mark on the file
# system; without CAP_SYS_ADMIN (or as another user) through inotify watches.
inotify=()
if [ "$(id -u)" = 0 ] && setpriv --inh-caps=-sys_admin --bounding-set=-sys_admin true 2>/dev/null; then
  inotify=(setpriv --inh-caps=-sys_admin --bounding-set=-sys_admin)
fi
inside=$(cd "$tree" && find . -mindepth 2 -maxdepth 2 -type d | LC_ALL=C sort | head -n 1)
for how in "" ${inotify:+without-sys-admin}; do
  run=()
  [ -n "$how" ] && run=("${inotify[@]}") && echo "without CAP_SYS_ADMIN (inotify watches):"
  "${run[@]}" "$bench" --runs "$runs" --follow "$tree"
  "${run[@]}" "$bench" --runs "$runs" --follow --burst "$burst" --burst-in "${inside#./}" "$tree"
done

switches() {  # voluntary and involuntary context switches of every thread of $1
  cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ {s += $2} END {print s + 0}'
}
ticks() { awk '{print $14 + $15}' /proc/"$1"/stat; }  # utime + stime
for follow in "" --follow ${inotify:+--follow-without-sys-admin}; do
  run=()
  [ "$follow" = --follow-without-sys-admin ] && run=("${inotify[@]}")
  "${run[@]}" "$window" ${follow:+--follow} "$tree" >/dev/null 2>&1 &
  pid=$!
  # The analysis is over once the process stops using the processor.
  last=-1
  while :; do
    sleep 1
    now=$(ticks "$pid")
    [ "$now" = "$last" ] && break
    last=$now
  done
  s0=$(switches "$pid") t0=$(ticks "$pid")
  sleep "$idle"
  s1=$(switches "$pid") t1=$(ticks "$pid")
  kill "$pid"; wait "$pid" 2>/dev/null || true
  echo "idle ${idle} s ${follow:-without --follow}: $((s1 - s0)) context switches, $((t1 - t0)) processor ticks"
done
