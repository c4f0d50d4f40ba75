#!/usr/bin/env bash
# The start-up replay benchmark: the program started without a display on a home that holds the
# cache of a 1,000,000-entry tree, timed from its start to its "replay caught up" line (the
# cache restored, the watches placed, what changed while away applied), RUNS times (default 9),
# beside the floor walk of the same tree (sw_floor_walk, getdents64 + statx on 8 threads), in
# turns (served_replay.mjs).
#
#   bench/scan/replay_run.sh [ENTRIES] [DIR] [OTHER_PROGRAM...]
#
# The tree is the one of bench/scan/run.sh (made by sw_make_tree when missing, default
# /tmp/seekwell-scan-tree-ENTRIES); its cache is written by `seekwell --bench DIR save` into a
# home of its own, at least 20 s after the tree was last changed, so that the replay finds
# nothing changed since the stored position (the margin it reads again). Further programs
# (another build, for instance) are timed in turn with this build's. Pin it for a figure of a
# quiet machine: `taskset -c 0-3 bench/scan/replay_run.sh`. Each placement needs a watch per
# folder: another program holding many inotify watches of the user makes a run fail (the line
# "watch limit reached"). Environment: BUILD (build folder, default build), RUNS. node comes
# from scripts/install-deps. Never part of the test suite.
set -euo pipefail

SERVED_TARGETS=(sw_floor_walk)
source "$(dirname "$0")/served_home.sh"
# The replay reads again every folder changed within 20 s before the stored position.
changed=$(stat -c %Z "$DIR.done")
wait_s=$((changed + 21 - $(date +%s)))
if ((wait_s > 0)); then sleep "$wait_s"; fi
served_home replay
node "$ROOT/bench/scan/served_replay.mjs" "$HOME_DIR" "$DIR" "$RUNS" "$BUILD/bench/scan/sw_floor_walk" "$PROGRAM" "$@"
