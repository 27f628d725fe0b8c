#!/usr/bin/env bash
# Times saved scans on the million-entry tree, alternating in each round:
#   - loading an export (`kelvast --report --import`) against ncdu loading the
#     same export into its browser (`ncdu -f`, timed in a terminal until its
#     browser shows) and against ncdu's streaming conversion (`ncdu -f -o`,
#     which keeps nothing in memory, for reference);
#   - comparing the tree with its export (`kelvast --compare EXPORT TREE`)
#     against two scans of the tree;
# and prints kelvast's peak memory per entry while loading (above its peak
# on an empty folder's export).
#
#   bench/saved.sh [--runs N] [--build-dir DIR] [--workdir DIR] [--tree NAME]
#
# Uses a tree bench/run.sh made (source by default) and its build. Measures
# only; asserts nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=5 build=build-bench work=/tmp/kelvast-bench tree=source
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --build-dir) build=$2; shift 2 ;;
    --workdir) work=$2; shift 2 ;;
    --tree) tree=$2; shift 2 ;;
    *) echo "saved.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
kelvast=$build/app/kelvast
[ -x "$kelvast" ] || { echo "saved.sh: $kelvast missing; run bench/run.sh first (or cmake --build $build)" >&2; exit 2; }
[ -d "$work/$tree" ] || { echo "saved.sh: $work/$tree missing; run bench/run.sh first" >&2; exit 2; }
need=()
command -v ncdu >/dev/null || need+=(ncdu)
command -v python3 >/dev/null || need+=(python3)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  [ "$(id -u)" = 0 ] || { echo "saved.sh: need root to install ${need[*]}" >&2; exit 2; }
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi
export QT_QPA_PLATFORM=offscreen LC_ALL=C

# ncdu -f in a terminal: seconds from its start until its browser shows.
ncdu_load() {
  python3 - "$1" <<'EOF'
import os, pty, select, sys, time
start = time.monotonic()
pid, fd = pty.fork()
if pid == 0:
    os.environ["TERM"] = "xterm"
    os.execvp("ncdu", ["ncdu", "-f", sys.argv[1]])
seen, shown = b"", None
while shown is None:
    if not select.select([fd], [], [], 120)[0]:
        break
    try:
        seen = seen[-4096:] + os.read(fd, 65536)
    except OSError:
        break
    if b"Total disk usage" in seen:
        shown = time.monotonic() - start
os.write(fd, b"q")
os.waitpid(pid, 0)
print("nan" if shown is None else "%.3f" % shown)
EOF
}
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
# A command's wall seconds into $secs and peak KiB into $peak, its output dropped.
timed() {
  /usr/bin/time -o "$work/saved.time" -f "%e %M" "$@" >/dev/null 2>&1
  read -r secs peak <"$work/saved.time"
}

export_file=$work/$tree.json
echo "exporting $work/$tree to $export_file"
"$kelvast" --export "$work/$tree" >"$export_file"
entries=$("$kelvast" --report --import "$export_file" | awk 'NR == 3 {print $2}')
# Baseline memory, as bench/run.sh takes it: an empty folder's export loaded.
mkdir -p "$work/empty"
"$kelvast" --export "$work/empty" >"$work/empty.json"
timed "$kelvast" --report --import "$work/empty.json"
base=$peak
load=() ncdu=() stream=() scan=() compare=() peaks=()
for ((r = 1; r <= runs; r++)); do
  timed "$kelvast" --report --import "$export_file"; load+=("$secs"); peaks+=("$peak")
  ncdu+=("$(ncdu_load "$export_file")")
  timed ncdu -f "$export_file" -o /dev/null; stream+=("$secs")
  timed "$kelvast" --report "$work/$tree"; scan+=("$secs")
  timed "$kelvast" --compare "$export_file" "$work/$tree"; compare+=("$secs")
  echo "round $r: import ${load[-1]} s, ncdu -f ${ncdu[-1]} s, ncdu -f -o ${stream[-1]} s," \
    "scan ${scan[-1]} s, compare ${compare[-1]} s"
done
l=$(printf '%s\n' "${load[@]}" | median) n=$(printf '%s\n' "${ncdu[@]}" | median)
s=$(printf '%s\n' "${stream[@]}" | median) a=$(printf '%s\n' "${scan[@]}" | median)
c=$(printf '%s\n' "${compare[@]}" | median) p=$(printf '%s\n' "${peaks[@]}" | median)
awk -v l="$l" -v n="$n" -v s="$s" -v a="$a" -v c="$c" -v p="$p" -v e="$entries" -v b="$base" 'BEGIN {
  printf "medians of %s entries: import %.3f s, ncdu -f %.3f s, ncdu -f -o %.3f s, scan %.3f s, compare %.3f s\n", e, l, n, s, a, c
  printf "import / ncdu -f = %.2f, import / ncdu -f -o = %.2f, compare / two scans = %.2f\n", l / n, l / s, c / (2 * a)
  printf "import peak memory %d KiB, %d KiB on an empty export: %.1f bytes per entry\n", p, b, (p - b) * 1024 / e
}'
