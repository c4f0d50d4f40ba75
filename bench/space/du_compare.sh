#!/usr/bin/env bash
# The root listing of the Disk Space view against gdu and du on the same generated tree, warm
# cache, in one run: the size of every top-level entry from each tool side by side, then the
# time of each (hyperfine medians) with ratios.
#
#   bench/space/du_compare.sh [ENTRIES] [DIR]
#
# ENTRIES (default 200000) files and folders are generated below DIR (default
# /tmp/seekwell-space-tree-ENTRIES) by sw_make_tree, and every non-empty file then gets up to
# FILL bytes (default 8192) of real data by sw_fill_tree, so that files take blocks; the tree is
# kept for the next run. Our sizes are allocated bytes of files only (a folder's own blocks are
# not counted), so they come out below gdu's and du's by the folders' blocks; the table says by
# how much. Our time is given twice: a scan plus the root listing (what a first
# look costs, against the tools that walk the disk each time), and the cached listing alone
# (what every later look costs). Environment: BUILD (build folder, default build), RUNS
# (default 5), FILL. Never part of the test suite.
set -euo pipefail

ENTRIES=${1:-200000}
DIR=${2:-/tmp/seekwell-space-tree-$ENTRIES}
FILL=${FILL:-8192}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD:-$ROOT/build}
RUNS=${RUNS:-5}
STAMP="$ENTRIES $FILL"

for tool in gdu du hyperfine; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps" >&2; exit 1; }
done
cmake --build "$BUILD" --target sw_make_tree sw_fill_tree sw_space_du >/dev/null

if [[ ! -f $DIR.done || $(cat "$DIR.done") != "$STAMP" ]]; then
  if [[ -e $DIR ]]; then
    [[ -f $DIR.done ]] || { echo "$DIR exists and is not a generated tree; give another DIR" >&2; exit 1; }
    rm -rf "$DIR" "$DIR.done"
  fi
  "$BUILD/bench/scan/sw_make_tree" "$DIR" "$ENTRIES"
  "$BUILD/bench/space/sw_fill_tree" "$DIR" "$FILL"
  echo "$STAMP" >"$DIR.done"
fi

OURS=$(mktemp) GDU=$(mktemp) DU=$(mktemp) MD=$(mktemp)
trap 'rm -f "$OURS" "$GDU" "$DU" "$MD"' EXIT

"$BUILD/bench/space/sw_space_du" "$DIR" >"$OURS" 2>"$OURS.times"
LISTING_TIMES=$(cat "$OURS.times")
rm -f "$OURS.times"
# gdu prints "[flag] size name" per entry (flag "e" for an empty folder, folders as "/name");
# du one line per path, as given.
gdu -n -p --no-prefix "$DIR" | sed -E 's|^[^0-9]*([0-9]+) /?|\1\t|' >"$GDU"
gdu -n -p --no-prefix -s "$DIR" | awk '{print $1 "\t."}' >>"$GDU"
(cd "$DIR" && du -s --block-size=1 -- * .[!.]* 2>/dev/null; du -s --block-size=1 .) >"$DU"

echo "sizes of the root's entries (bytes), $ENTRIES entries in $DIR"
printf '%-32s %16s %16s %16s %9s\n' entry seekwell "gdu -n -p" "du -s" "ours/du"
awk -F'\t' '
  FILENAME == ARGV[1] { ours[$2] = $1; order[++n] = $2; next }
  FILENAME == ARGV[2] { gdu[$2] = $1; next }
  { du[$2] = $1 }
  END {
    for (i = 1; i <= n; ++i) {
      name = order[i]
      ratio = du[name] > 0 ? sprintf("%.4f", ours[name] / du[name]) : "-"
      printf "%-32s %16s %16s %16s %9s\n", (name == "." ? "(total)" : substr(name, 1, 32)), ours[name], gdu[name], du[name], ratio
    }
  }' "$OURS" "$GDU" "$DU"

echo
echo "root listing in-process: $LISTING_TIMES"
hyperfine -N --warmup 1 --runs "$RUNS" --style none --export-markdown "$MD" \
  -n "seekwell scan + list_dir" "$BUILD/bench/space/sw_space_du $DIR" \
  -n "gdu -n -p" "gdu -n -p --no-prefix $DIR" \
  -n "du -s" "du -s --block-size=1 $DIR" >/dev/null 2>&1
cat "$MD"
