#!/usr/bin/env bash
# Measures kelvast against the floor (kelvast_floor, floor.cpp: the bare
# N-thread walk) and du, side by side in alternating pairs, and its memory
# and instructions per entry. See bench/README.md, "Against the floor".
#
#   bench/floor.sh [--runs N] [--parts "time deep memory callgrind"]
#                  [--workdir DIR] [--build-dir DIR] [--no-build] [--kelvast BIN]
#
# time:      kelvast --report TREE / kelvast_floor TREE on source, /usr and
#            wide, on every core and under taskset -c 0,1
# deep:      kelvast --report TREE / du -s --apparent-size TREE on deep, chain
# memory:    peak RSS of --report (also --sort Name, --human-readable) on
#            every tree, above an empty folder's, per entry
# callgrind: instructions per entry of --report on wide, as run.sh counts them
#
# Uses the trees bench/run.sh makes under the work dir. Measures only.
set -u -o pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
RUNS=7
PARTS="time deep memory callgrind"
WORKDIR=/tmp/kelvast-bench
BUILD_DIR="$REPO/build-bench"
BUILD=1
KELVAST_BIN=""

usage() {
    sed -n '2,16p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
    exit "${1:-0}"
}
die() { echo "floor.sh: $*" >&2; exit 1; }

while [ $# -gt 0 ]; do
    case "$1" in
        --runs) RUNS=$2; shift ;;
        --parts) PARTS=$2; shift ;;
        --workdir) WORKDIR=$2; shift ;;
        --build-dir) BUILD_DIR=$2; shift ;;
        --no-build) BUILD=0 ;;
        --kelvast) KELVAST_BIN=$2; shift ;;
        -h|--help) usage 0 ;;
        *) echo "floor.sh: unknown option '$1'" >&2; usage 2 ;;
    esac
    shift
done
[[ "$RUNS" =~ ^[1-9][0-9]*$ ]] || die "--runs needs a positive whole number"

export LC_ALL=C
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

if [ "$BUILD" = 1 ]; then
    mkdir -p "$BUILD_DIR" || die "cannot create $BUILD_DIR"
    [ -e "$BUILD_DIR/.gitignore" ] || echo '*' >"$BUILD_DIR/.gitignore"
    { cmake -S "$REPO" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVAST_BUILD_TESTS=OFF \
        -DKELVAST_BUILD_BENCH=ON >"$BUILD_DIR/configure.log" 2>&1 &&
        cmake --build "$BUILD_DIR" -j2 >"$BUILD_DIR/build.log" 2>&1; } ||
        die "building failed (logs in $BUILD_DIR)"
fi
KELVAST_BIN=${KELVAST_BIN:-$BUILD_DIR/app/kelvast}
FLOOR_BIN=$BUILD_DIR/bench/kelvast_floor
[ -x "$KELVAST_BIN" ] || die "no kelvast at $KELVAST_BIN"
[ -x "$FLOOR_BIN" ] || die "no kelvast_floor at $FLOOR_BIN"
for t in source wide deep chain; do
    [ -d "$WORKDIR/$t" ] || die "no tree $WORKDIR/$t; bench/run.sh makes it"
done
EMPTY=$(mktemp -d) || die "cannot make an empty folder"
trap 'rmdir "$EMPTY"' EXIT
has() { case " $PARTS " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }
tree_dir() { case "$1" in /*) echo "$1" ;; *) echo "$WORKDIR/$1" ;; esac; }

echo "kelvast: $KELVAST_BIN; floor: $FLOOR_BIN; $RUNS pairs; $(nproc) cores; load: $(cut -d' ' -f1-3 /proc/loadavg)"

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# One run's wall time in seconds, output discarded.
wall() {
    local t0=$EPOCHREALTIME
    "$@" >/dev/null 2>&1
    local t1=$EPOCHREALTIME
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }'
}

# pairs LABEL "A command" "B command": RUNS alternating pairs after one
# warm-up each; prints the medians and the pair ratios' median and range.
# The commands are split into words.
# shellcheck disable=SC2086
pairs() {
    local label=$1 a=$2 b=$3 i ta tb ratios="" as="" bs=""
    wall $a >/dev/null
    wall $b >/dev/null
    for ((i = 0; i < RUNS; i++)); do
        if ((i % 2)); then
            tb=$(wall $b); ta=$(wall $a)
        else
            ta=$(wall $a); tb=$(wall $b)
        fi
        as+="$ta"$'\n'; bs+="$tb"$'\n'
        ratios+=$(awk -v a="$ta" -v b="$tb" 'BEGIN { printf "%.3f", a / b }')$'\n'
    done
    local r
    r=$(printf '%s' "$ratios" | sort -g)
    printf '%-28s %8.3f %8.3f   %5.2f (%s–%s)\n' "$label" "$(printf '%s' "$as" | median)" \
        "$(printf '%s' "$bs" | median)" "$(printf '%s\n' "$r" | median)" "$(head -1 <<<"$r")" "$(tail -1 <<<"$r")"
}

if has time; then
    echo
    echo "kelvast --report vs the floor, wall seconds (medians), kelvast / floor pair by pair: median (min–max)"
    for cores in all 0,1; do
        pin=""
        [ "$cores" = all ] || pin="taskset -c $cores"
        for t in source /usr wide; do
            d=$(tree_dir "$t")
            pairs "$t, cores $cores" "$pin $KELVAST_BIN --report $d" "$pin $FLOOR_BIN $d"
        done
    done
fi

if has deep; then
    echo
    echo "kelvast --report vs du -s --apparent-size, wall seconds (medians), kelvast / du pair by pair"
    for cores in all 0,1; do
        pin=""
        [ "$cores" = all ] || pin="taskset -c $cores"
        for t in deep chain; do
            d=$(tree_dir "$t")
            pairs "$t, cores $cores" "$pin $KELVAST_BIN --report $d" "$pin du -s --apparent-size $d"
        done
    done
fi

# Peak RSS in KiB, median of three runs.
peak() {
    local i out=""
    for i in 1 2 3; do
        out+=$(/usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1)$'\n'
    done
    printf '%s' "$out" | median
}

if has memory; then
    echo
    echo "--report peak memory, bytes per entry above an empty folder's peak (medians of 3)"
    printf '%-8s %9s %10s %10s %12s\n' tree entries default "--sort Name" "--human-readable"
    for t in source wide deep chain; do
        d=$(tree_dir "$t")
        entries=$(find "$d" | wc -l)
        row=$(printf '%-8s %9s' "$t" "$entries")
        for opts in "" "--sort Name" "--human-readable"; do
            # shellcheck disable=SC2086 # the options are words
            base=$(peak "$KELVAST_BIN" --report $opts "$EMPTY")
            # shellcheck disable=SC2086
            kib=$(peak "$KELVAST_BIN" --report $opts "$d")
            row+=$(awk -v a="$kib" -v b="$base" -v n="$entries" 'BEGIN { printf " %10.1f", (a - b) * 1024 / n }')
        done
        echo "$row"
    done
fi

if has callgrind; then
    echo
    command -v valgrind >/dev/null || die "callgrind needs valgrind"
    totals() { grep -E '^(summary|totals):' "$1" | head -1 | awk '{ print $2 }'; }
    out=$(mktemp -d)
    valgrind --tool=callgrind --callgrind-out-file="$out/wide" "$KELVAST_BIN" --report "$WORKDIR/wide" >/dev/null 2>&1
    valgrind --tool=callgrind --callgrind-out-file="$out/empty" "$KELVAST_BIN" --report "$EMPTY" >/dev/null 2>&1
    wide=$(totals "$out/wide") empty=$(totals "$out/empty")
    n=$(($(find "$WORKDIR/wide" | wc -l) - 1))
    echo "callgrind, --report wide: ($wide - $empty) / $n =" \
        "$(awk -v a="$wide" -v b="$empty" -v n="$n" 'BEGIN { printf "%.0f", (a - b) / n }') instructions per entry"
    rm -r "$out"
fi
echo
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
