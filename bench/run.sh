#!/usr/bin/env bash
# Kelvast benchmark: times `kelvast --report TREE` against `du` and `ncdu` on
# generated trees, measures kelvast's peak memory per entry and, with
# callgrind, its instructions per entry. See bench/README.md.
#
#   bench/run.sh [--runs N] [--scale F] [--seed N] [--trees "source wide deep chain"]
#                [--workers N] [--cold] [--no-callgrind] [--workdir DIR]
#                [--build-dir DIR] [--no-build]
#
# Environment: KELVAST=/path/to/binary uses that program instead of building
# the project (only the tree generator is built then); KELVAST_ARGS replaces
# its "--report" option (e.g. KELVAST=du KELVAST_ARGS="-s" to try the script).

set -u -o pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

RUNS=5
SCALE=1
SEED=1
TREES="source wide deep chain"
WORKERS=""
COLD=0
CALLGRIND=1
WORKDIR=/tmp/kelvast-bench
BUILD_DIR="$REPO/build-bench"
BUILD=1

usage() {
    sed -n '2,13p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
    exit "${1:-0}"
}

while [ $# -gt 0 ]; do
    case "$1" in
        --runs) RUNS=$2; shift ;;
        --scale) SCALE=$2; shift ;;
        --seed) SEED=$2; shift ;;
        --trees) TREES=$2; shift ;;
        --workers) WORKERS=$2; shift ;;
        --cold) COLD=1 ;;
        --callgrind) CALLGRIND=1 ;;
        --no-callgrind) CALLGRIND=0 ;;
        --workdir) WORKDIR=$2; shift ;;
        --build-dir) BUILD_DIR=$2; shift ;;
        --no-build) BUILD=0 ;;
        -h|--help) usage 0 ;;
        *) echo "run.sh: unknown option '$1'" >&2; usage 2 ;;
    esac
    shift
done

die() { echo "run.sh: $*" >&2; exit 1; }
say() { echo "== $*"; }

[[ "$RUNS" =~ ^[1-9][0-9]*$ ]] || die "--runs needs a positive whole number"
[[ "$SEED" =~ ^[0-9]+$ ]] || die "--seed needs a whole number"
[[ "$SCALE" =~ ^[0-9]*\.?[0-9]+$ ]] || die "--scale needs a positive number"
for t in $TREES; do
    case "$t" in source|wide|deep|chain) ;; *) die "unknown tree '$t' (source, wide, deep, chain)" ;; esac
done
if [ -n "$WORKERS" ]; then
    [[ "$WORKERS" =~ ^[1-9][0-9]*$ ]] || die "--workers needs a positive whole number"
    export KELVAST_WORKERS=$WORKERS
fi

# Same number formatting and messages for every program and run.
export LC_ALL=C
# kelvast --report needs no display; keep Qt from looking for one.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
fi

# ------------------------------------------------------------------ tools --

need=()
command -v ncdu >/dev/null || need+=(ncdu)
[ -x /usr/bin/time ] || need+=(time)
if [ "$CALLGRIND" = 1 ] && ! command -v valgrind >/dev/null; then need+=(valgrind); fi
if [ "$BUILD" = 1 ]; then
    command -v cmake >/dev/null || need+=(cmake)
    command -v ninja >/dev/null || need+=(ninja-build)
fi
if [ ${#need[@]} -gt 0 ]; then
    say "installing ${need[*]}"
    if [ "$(id -u)" != 0 ]; then die "need root to install ${need[*]} (or install them yourself)"; fi
    if ! { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null; }; then
        die "apt-get install ${need[*]} failed"
    fi
fi

# ------------------------------------------------------------------ build --

GENTREE=""
if [ "$BUILD" = 1 ]; then
    mkdir -p "$BUILD_DIR" || die "cannot create $BUILD_DIR"
    # Keep the build folder out of git's way when it lies inside the repo.
    [ -e "$BUILD_DIR/.gitignore" ] || echo '*' >"$BUILD_DIR/.gitignore"
fi
if [ -n "${KELVAST:-}" ]; then
    KELVAST_BIN=$(command -v "$KELVAST") || die "KELVAST='$KELVAST' is not a program"
    say "using stand-in KELVAST=$KELVAST_BIN (building only the tree generator)"
    if [ "$BUILD" = 1 ]; then
        if ! { cmake -S "$REPO/bench" -B "$BUILD_DIR/gentree-only" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null &&
            cmake --build "$BUILD_DIR/gentree-only" -j2 >/dev/null; }; then
            die "building the tree generator failed"
        fi
    fi
    GENTREE="$BUILD_DIR/gentree-only/kelvast_gentree"
else
    if [ "$BUILD" = 1 ]; then
        say "building Release into $BUILD_DIR"
        cmake -S "$REPO" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVAST_BUILD_TESTS=OFF \
            -DKELVAST_BUILD_BENCH=ON >"$BUILD_DIR/configure.log" 2>&1 ||
            { tail -20 "$BUILD_DIR/configure.log"; die "configuring failed (log: $BUILD_DIR/configure.log)"; }
        cmake --build "$BUILD_DIR" -j2 >"$BUILD_DIR/build.log" 2>&1 ||
            { tail -30 "$BUILD_DIR/build.log"; die "building failed (log: $BUILD_DIR/build.log)"; }
    fi
    KELVAST_BIN=""
    for c in "$BUILD_DIR/app/kelvast" "$BUILD_DIR/kelvast" "$BUILD_DIR/bin/kelvast"; do
        if [ -x "$c" ]; then KELVAST_BIN=$c; break; fi
    done
    [ -n "$KELVAST_BIN" ] || KELVAST_BIN=$(find "$BUILD_DIR" -name kelvast -type f -perm -u+x 2>/dev/null | head -1)
    [ -n "$KELVAST_BIN" ] || die "no kelvast binary in $BUILD_DIR"
    GENTREE="$BUILD_DIR/bench/kelvast_gentree"
fi
[ -x "$GENTREE" ] || die "no tree generator at $GENTREE"
read -r -a KELVAST_OPTS <<<"${KELVAST_ARGS---report}"

# ------------------------------------------------------------------ trees --

mkdir -p "$WORKDIR" || die "cannot create $WORKDIR"
LOG="$WORKDIR/run.log"
: >"$LOG"
GEN_ID=$(sha256sum <"$REPO/bench/gentree.cpp" | cut -c1-16)
declare -A ENTRIES

for t in $TREES; do
    dir="$WORKDIR/$t"
    stamp="$WORKDIR/$t.stamp"
    # deep and chain keep their full depth whatever the scale: deep's point is
    # paths past PATH_MAX, chain's that the cost stays linear in the depth.
    want="generator=$GEN_ID seed=$SEED scale=$SCALE"
    [ "$t" = deep ] && want="generator=$GEN_ID seed=$SEED depth=3000"
    [ "$t" = chain ] && want="generator=$GEN_ID seed=$SEED depth=100000"
    if [ -d "$dir" ] && [ -f "$stamp" ] && [ "$(head -1 "$stamp")" = "$want" ]; then
        ENTRIES[$t]=$(sed -n 2p "$stamp")
        say "reusing $dir (${ENTRIES[$t]} entries)"
        continue
    fi
    rm -rf "$dir" "$stamp" || die "cannot remove the old $dir"
    say "generating $t into $dir"
    gen_start=$EPOCHREALTIME
    if [ "$t" = deep ]; then
        "$GENTREE" deep "$dir" --seed "$SEED" || die "generating $t failed"
    elif [ "$t" = chain ]; then
        "$GENTREE" deep "$dir" --seed "$SEED" --depth 100000 || die "generating $t failed"
    else
        "$GENTREE" "$t" "$dir" --seed "$SEED" --scale "$SCALE" || die "generating $t failed"
    fi
    gen_end=$EPOCHREALTIME
    echo "   took $(awk -v a="$gen_start" -v b="$gen_end" 'BEGIN { printf "%.2f", b - a }') s," \
        "$(du -sh "$dir" | cut -f1) on disk (sparse files)"
    ENTRIES[$t]=$(find "$dir" | wc -l)
    printf '%s\n%s\n' "$want" "${ENTRIES[$t]}" >"$stamp"
done
EMPTY="$WORKDIR/empty"
{ rm -rf "$EMPTY" && mkdir -p "$EMPTY"; } || die "cannot create $EMPTY"

# ---------------------------------------------------------------- running --

drop_cache() {
    sync
    if ! { echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; then
        die "--cold: cannot drop the page cache (writing /proc/sys/vm/drop_caches needs root" \
            "and a kernel that allows it); no cold figures taken"
    fi
}
if [ "$COLD" = 1 ]; then
    drop_cache
    say "cold mode: page cache dropped before every single run"
fi

TMP_RSS="$WORKDIR/.rss"
LAST_US=0
LAST_KIB=0
# run_one OUTFILE COMMAND...: runs once, output to OUTFILE, stderr to the log;
# sets LAST_US (wall time, microseconds) and LAST_KIB (peak RSS).
run_one() {
    local out=$1
    shift
    [ "$COLD" = 1 ] && drop_cache
    echo "-- $*" >>"$LOG"
    local t0=$EPOCHREALTIME
    /usr/bin/time -f '%M' -o "$TMP_RSS" "$@" >"$out" 2>>"$LOG"
    local rc=$?
    local t1=$EPOCHREALTIME
    LAST_US=$((${t1/./} - ${t0/./}))
    LAST_KIB=$(tail -1 "$TMP_RSS")
    if [ $rc != 0 ]; then
        echo "run.sh: warning: '$*' exited with status $rc (see $LOG)" >&2
    fi
}

median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
secs() { awk -v us="$1" 'BEGIN { if (us == "nan") print "n/a"; else printf "%.3f", us / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "nan" || b == "nan" || b == 0) print "n/a"; else printf "%.2f", a / b }'; }

# Nodes figure of the "." row (third line) of a report, digits only.
report_nodes() {
    awk 'NR == 3 { if ($1 == ".") { n = $2; gsub(/[^0-9]/, "", n); print n }; exit }' "$1"
}

# "all": kelvast with every counting and exclusion option on, a pattern that
# matches nothing included, to see what the options cost.
ALL_OPTIONS=(--disk-usage --links-once -x --exclude-kernfs --exclude '*.kelvast-none' --exclude 'none/*')
CMDS="kelvast all du ncdu"
[ -z "${KELVAST:-}" ] || CMDS="kelvast du ncdu"  # a stand-in may take no such options
cmd_for() { # NAME TREE_DIR -> sets CMD array
    case "$1" in
        kelvast) CMD=("$KELVAST_BIN" "${KELVAST_OPTS[@]}" "$2") ;;
        all) CMD=("$KELVAST_BIN" "${KELVAST_OPTS[@]}" "${ALL_OPTIONS[@]}" "$2") ;;
        du) CMD=(du -s --apparent-size "$2") ;;
        ncdu) CMD=(ncdu -0 -o /dev/null "$2") ;;
    esac
}

declare -A TIMES RSS NODES
say "kelvast: $KELVAST_BIN ${KELVAST_OPTS[*]}${WORKERS:+ (KELVAST_WORKERS=$WORKERS)}; $RUNS runs after one warm-up"

# Baseline memory: kelvast on an empty folder.
cmd_for kelvast "$EMPTY"
run_one /dev/null "${CMD[@]}"
for ((r = 0; r < RUNS; r++)); do
    run_one /dev/null "${CMD[@]}"
    RSS[empty]+="$LAST_KIB "
done
EMPTY_KIB=$(echo "${RSS[empty]}" | median)

for t in $TREES; do
    dir="$WORKDIR/$t"
    say "$t: ${ENTRIES[$t]} entries"
    # Warm-up: once each; kelvast's report is kept to check its count.
    for c in $CMDS; do
        cmd_for "$c" "$dir"
        if [ "$c" = kelvast ]; then
            run_one "$WORKDIR/$t.report" "${CMD[@]}"
        else
            run_one /dev/null "${CMD[@]}"
        fi
    done
    NODES[$t]=$(report_nodes "$WORKDIR/$t.report")
    read -r -a cmds <<<"$CMDS"
    ncmd=${#cmds[@]}
    for ((r = 0; r < RUNS; r++)); do
        # Alternate the commands, starting each round with the next one.
        order=()
        for ((i = 0; i < ncmd; i++)); do
            order+=("${cmds[(r + i) % ncmd]}")
        done
        line="   round $((r + 1)):"
        for c in "${order[@]}"; do
            cmd_for "$c" "$dir"
            run_one /dev/null "${CMD[@]}"
            TIMES[$t,$c]+="$LAST_US "
            [ "$c" = kelvast ] && RSS[$t]+="$LAST_KIB "
            [ "$c" = all ] && RSS[$t,all]+="$LAST_KIB "
            line+=" $c $(secs "$LAST_US")"
        done
        echo "$line"
    done
done

# -------------------------------------------------------------- callgrind --

IR_PER_ENTRY="n/a"
IR_NOTE=""
case " $TREES " in *" wide "*) ;; *) CALLGRIND=0; IR_NOTE="(needs the wide tree)" ;; esac
if [ "$CALLGRIND" = 1 ]; then
    say "callgrind: kelvast on wide and on an empty folder"
    totals() { grep -E '^(summary|totals):' "$1" | head -1 | awk '{ print $2 }'; }
    for w in wide empty; do
        d="$WORKDIR/$w"
        [ "$w" = empty ] && d=$EMPTY
        cmd_for kelvast "$d"
        valgrind --tool=callgrind --callgrind-out-file="$WORKDIR/callgrind.$w.out" "${CMD[@]}" \
            >/dev/null 2>"$WORKDIR/callgrind.$w.log" ||
            echo "run.sh: warning: callgrind on $w exited with an error (see $WORKDIR/callgrind.$w.log)" >&2
    done
    IR_WIDE=$(totals "$WORKDIR/callgrind.wide.out")
    IR_EMPTY=$(totals "$WORKDIR/callgrind.empty.out")
    WIDE_N=$((ENTRIES[wide] - 1))
    if [ -n "$IR_WIDE" ] && [ -n "$IR_EMPTY" ]; then
        IR_PER_ENTRY=$(awk -v a="$IR_WIDE" -v b="$IR_EMPTY" -v n="$WIDE_N" 'BEGIN { printf "%.0f", (a - b) / n }')
        echo "   instructions: wide $IR_WIDE, empty $IR_EMPTY; ($IR_WIDE - $IR_EMPTY) / $WIDE_N entries" \
            "= $IR_PER_ENTRY instructions per entry"
    else
        echo "run.sh: warning: no totals in the callgrind output" >&2
    fi
elif [ -z "$IR_NOTE" ]; then
    IR_NOTE="(skipped)"
fi

# ---------------------------------------------------------------- summary --

echo
echo "Kelvast benchmark: seed $SEED, scale $SCALE, $RUNS runs, $([ "$COLD" = 1 ] && echo cold || echo warm) cache," \
    "workers ${WORKERS:-default}, $(nproc) cores"
echo "kelvast: $KELVAST_BIN ${KELVAST_OPTS[*]}; all: the same with ${ALL_OPTIONS[*]}"
echo "Median wall time in seconds; ratio = kelvast / peer (below 1: kelvast is faster)."
echo "kelvast peak RSS on an empty folder: $EMPTY_KIB KiB"
echo
fmt='%-7s %10s %9s %9s %9s %9s %9s %12s %14s %9s %9s\n'
# shellcheck disable=SC2059 # one format for the header and every row
printf "$fmt" tree entries kelvast du ncdu "k/du" "k/ncdu" "B/entry" "nodes found" "all/k" "all B/e"
for t in $TREES; do
    k=$(echo "${TIMES[$t,kelvast]}" | median)
    d=$(echo "${TIMES[$t,du]}" | median)
    n=$(echo "${TIMES[$t,ncdu]}" | median)
    kib=$(echo "${RSS[$t]}" | median)
    per=$(awk -v a="$kib" -v b="$EMPTY_KIB" -v n="${ENTRIES[$t]}" 'BEGIN { printf "%.1f", (a - b) * 1024 / n }')
    a=$(echo "${TIMES[$t,all]:-}" | median)
    allkib=$(echo "${RSS[$t,all]:-}" | median)
    allper=$(awk -v a="$allkib" -v b="$EMPTY_KIB" -v n="${ENTRIES[$t]}" \
        'BEGIN { if (a == "nan") print "n/a"; else printf "%.1f", (a - b) * 1024 / n }')
    want=$((ENTRIES[$t] - 1))
    got=${NODES[$t]:-}
    if [ -z "$got" ]; then
        found="unreadable"
    elif [ "$got" = "$want" ]; then
        found="all $got"
    else
        found="$got of $want"
    fi
    # shellcheck disable=SC2059
    printf "$fmt" "$t" "${ENTRIES[$t]}" "$(secs "$k")" "$(secs "$d")" "$(secs "$n")" \
        "$(ratio "$k" "$d")" "$(ratio "$k" "$n")" "$per" "$found" "$(ratio "$a" "$k")" "$allper"
done
echo
echo "B/entry: (kelvast peak RSS on the tree - on an empty folder) / entries, in bytes."
echo "all/k: kelvast with every option / kelvast without; all B/e: its B/entry."
echo "instructions per entry (callgrind, wide): $IR_PER_ENTRY $IR_NOTE"

status=0
for t in deep chain; do
    case " $TREES " in *" $t "*) ;; *) continue ;; esac
    want=$((ENTRIES[$t] - 1))
    if [ "${NODES[$t]:-}" = "$want" ]; then
        echo "$t check: PASS (the \".\" row of the report counts all $want entries)"
    else
        echo "$t check: FAIL (the \".\" row counts '${NODES[$t]:-unreadable}', find counts $want;" \
            "report: $WORKDIR/$t.report)"
        status=1
    fi
done
echo "Log of the programs' messages: $LOG"
exit $status
