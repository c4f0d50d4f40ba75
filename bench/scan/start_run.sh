#!/usr/bin/env bash
# The fixed cost of starting the program: `seekwell --bench` on a folder of two empty files
# against the floor walk's process (sw_floor_walk) on the same folder, both timed by hyperfine
# in one run (warm cache). Prints each median, the ratio, and the shared libraries each loads.
#
#   bench/scan/start_run.sh [RUNS]      (default 60; BUILD names the build folder, default build)
#
# Never part of the test suite.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD:-$ROOT/build}
RUNS=${1:-60}
command -v hyperfine >/dev/null || { echo "missing hyperfine: run scripts/install-deps" >&2; exit 1; }
cmake --build "$BUILD" --target seekwell sw_floor_walk >/dev/null

DIR=$(mktemp -d /tmp/seekwell-start-XXXXXX)
trap 'rm -rf "$DIR"' EXIT
mkdir "$DIR/home" "$DIR/tree"
touch "$DIR/tree/a" "$DIR/tree/b"
SEEKWELL=$BUILD/src/main/seekwell
FLOOR=$BUILD/bench/scan/sw_floor_walk

# A fresh HOME, so that the run reads no settings or caches of the user's.
HOME=$DIR/home hyperfine -N -w 5 -r "$RUNS" --export-json "$DIR/times.json" \
  "$SEEKWELL --bench $DIR/tree" "$FLOOR $DIR/tree" >/dev/null
libraries() { ldd "$1" | grep -c '=>' || true; }
python3 - "$DIR/times.json" "$(libraries "$SEEKWELL")" "$(libraries "$FLOOR")" <<'PY'
import json, statistics, sys
ours, floor = (statistics.median(r["times"]) * 1000 for r in json.load(open(sys.argv[1]))["results"])
print(f"seekwell --bench (2 entries): {ours:7.2f} ms median, {sys.argv[2]} shared libraries")
print(f"floor walk process:           {floor:7.2f} ms median, {sys.argv[3]} shared libraries")
print(f"ratio:                        {ours / floor:7.2f}x")
PY
