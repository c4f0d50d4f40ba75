#!/usr/bin/env bash
# The scan benchmark: our walkers against the tools people use to size a disk, and against the
# least a parallel getdents64 + statx walk can do, all on the same generated tree, warm cache,
# in one run.
#
#   bench/scan/run.sh [ENTRIES] [DIR]
#
# ENTRIES (default 1000000) files and folders are generated below DIR (default
# /tmp/seekwell-scan-tree-ENTRIES) by sw_make_tree, deterministically, with sparse files, and
# kept for the next run (a stamp file DIR.done says which tree it is). Each contender is timed
# by hyperfine; the table gives each one's median, its ratio to our scan, and its peak resident
# memory (/usr/bin/time's %M, the median of three runs) in all and per entry.
#
# Every contender runs at nice 10, the priority our walker's threads give themselves, so that on
# a shared machine the others do not win the processor from it. Environment: BUILD (build folder,
# default build), RUNS (default 10), THREADS (floor loop threads, default the online processors).
# Never part of the test suite.
set -euo pipefail

ENTRIES=${1:-1000000}
DIR=${2:-/tmp/seekwell-scan-tree-$ENTRIES}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD:-$ROOT/build}
RUNS=${RUNS:-10}
THREADS=${THREADS:-$(nproc)}

build_tools() {
  [[ -f $BUILD/build.ninja || -f $BUILD/Makefile ]] || cmake -S "$ROOT" -B "$BUILD" -G Ninja >/dev/null
  cmake --build "$BUILD" --target seekwell sw_make_tree sw_floor_walk sw_walk_only >/dev/null
}

make_tree() {
  if [[ -f $DIR.done && $(cat "$DIR.done") == "$ENTRIES" ]]; then
    echo "reusing the tree in $DIR"
    return
  fi
  if [[ -e $DIR ]]; then
    [[ -f $DIR.done ]] || { echo "$DIR exists and is not a generated tree; give another DIR" >&2; exit 1; }
    rm -rf "$DIR" "$DIR.done"
  fi
  df -h "$(dirname "$DIR")" | tail -1
  "$BUILD/bench/scan/sw_make_tree" "$DIR" "$ENTRIES"
  echo "$ENTRIES" >"$DIR.done"
}

"$ROOT/scripts/install-deps"  # hyperfine and gdu
build_tools
make_tree

SEEKWELL=$BUILD/src/main/seekwell
declare -a NAMES=(
  "seekwell --bench (bulk walker)"
  "seekwell --bench walkstd (portable walker)"
  "bulk walk alone, no finishing pass"
  "floor: getdents64+statx loop, $THREADS threads"
  "gdu -n -p"
  "du -s"
  "find -printf '%s\\n'"
)
# The argument list of contender $1 in ARGV.
contender() {
  case $1 in
    0) ARGV=("$SEEKWELL" --bench "$DIR") ;;
    1) ARGV=("$SEEKWELL" --bench "$DIR" walkstd) ;;
    2) ARGV=("$BUILD/bench/scan/sw_walk_only" "$DIR") ;;
    3) ARGV=("$BUILD/bench/scan/sw_floor_walk" "$DIR" "$THREADS") ;;
    4) ARGV=(gdu -n -p "$DIR") ;;
    5) ARGV=(du -s "$DIR") ;;
    6) ARGV=(find "$DIR" -printf '%s\n') ;;
  esac
}
# hyperfine takes each command as one text, which it splits the way a shell would.
declare -a COMMANDS=()
for i in "${!NAMES[@]}"; do
  contender "$i"
  COMMANDS+=("$(printf '%q ' "${ARGV[@]}")")
done

echo "warming the cache"
du -s "$DIR" >/dev/null
"$SEEKWELL" --bench "$DIR" | sed -n 3p

CSV=$(mktemp)
MEM=$(mktemp)
trap 'rm -f "$CSV" "$MEM"' EXIT
nice -n 10 hyperfine -N --style basic --warmup 2 --runs "$RUNS" --export-csv "$CSV" "${COMMANDS[@]}" >/dev/null

# Peak resident memory (kB) of each contender, the median of three runs: unlike time, it does not
# depend on what else the machine is doing.
declare -a PEAKS=()
for i in "${!NAMES[@]}"; do
  contender "$i"
  runs=()
  for _ in 1 2 3; do
    /usr/bin/time -f %M -o "$MEM" "${ARGV[@]}" >/dev/null 2>&1
    runs+=("$(tail -1 "$MEM")")
  done
  PEAKS+=("$(printf '%s\n' "${runs[@]}" | sort -n | sed -n 2p)")
done

# hyperfine's CSV: command,mean,stddev,median,user,system,min,max (seconds), in argument order.
mapfile -t MEDIANS < <(tail -n +2 "$CSV" | awk -F, '{print $4}')
OURS=${MEDIANS[0]}
echo
echo "tree: $DIR, $ENTRIES entries; $(nproc) processors; warm cache; $RUNS runs each; medians"
printf '%-46s %10s %14s %12s %12s\n' "contender" "median" "time / ours" "peak memory" "B per entry"
for i in "${!NAMES[@]}"; do
  NAME=${NAMES[$i]} awk -v t="${MEDIANS[$i]}" -v o="$OURS" -v m="${PEAKS[$i]}" -v n="$ENTRIES" \
    'BEGIN { printf "%-46s %8.0f ms %14.2f %9.1f MB %12.0f\n", ENVIRON["NAME"], t * 1000, t / o, m / 1024, m * 1024 / n }'
done
