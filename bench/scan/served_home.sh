# Sourced by the served benchmarks (served_run.sh, replay_run.sh) after `set -euo pipefail`:
# reads their ENTRIES and DIR arguments (the rest stay in "$@": other programs), builds the
# program and the extra targets they name, makes the tree of bench/scan/run.sh when missing, and
# `served_home NAME` writes its cache with `seekwell --bench DIR save` into a fresh home
# (HOME_DIR, removed at exit). Environment: BUILD (build folder, default build), RUNS.
ENTRIES=${1:-1000000}
DIR=${2:-/tmp/seekwell-scan-tree-$ENTRIES}
shift $(($# < 2 ? $# : 2))
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=${BUILD:-$ROOT/build}
RUNS=${RUNS:-9}
PROGRAM=$BUILD/src/main/seekwell

cmake --build "$BUILD" --target seekwell sw_make_tree "${SERVED_TARGETS[@]}" >/dev/null
if [[ ! -f $DIR.done || $(cat "$DIR.done") != "$ENTRIES" ]]; then
  [[ ! -e $DIR ]] || { echo "$DIR exists and is not a tree of $ENTRIES entries; give another DIR" >&2; exit 1; }
  "$BUILD/bench/scan/sw_make_tree" "$DIR" "$ENTRIES" >/dev/null
  echo "$ENTRIES" >"$DIR.done"
fi

served_home() {
  HOME_DIR=$(mktemp -d "/tmp/seekwell-$1-home.XXXXXX")
  trap 'rm -rf "$HOME_DIR"' EXIT
  env -u DISPLAY -u WAYLAND_DISPLAY HOME="$HOME_DIR" "$PROGRAM" --bench "$DIR" save >/dev/null 2>&1
}
