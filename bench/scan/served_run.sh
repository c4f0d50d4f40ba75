#!/usr/bin/env bash
# The served start benchmark: the program started without a display on a home that holds the
# cache of a 1,000,000-entry tree, timed from its start to the first search reply with hits
# through the bridge (served_search.mjs) and to its "replay caught up" line, RUNS times (default 9),
# beside `plocate -i -c QUERY` on a database that updatedb made of the same tree, in turns.
#
#   bench/scan/served_run.sh [ENTRIES] [DIR] [OTHER_PROGRAM...]
#
# The tree is the one of bench/scan/run.sh (made by sw_make_tree when missing, default
# /tmp/seekwell-scan-tree-ENTRIES); its cache is written by `seekwell --bench DIR save` into a
# home of its own. Further programs (another build, for instance) are timed in turn with this
# build's, run by run, so that a shared machine's load falls on all alike. plocate, updatedb and
# node come from scripts/install-deps. Environment: BUILD
# (build folder, default build), RUNS, QUERY (default "archive"). Never part of the test suite.
set -euo pipefail

SERVED_TARGETS=()
source "$(dirname "$0")/served_home.sh"
QUERY=${QUERY:-archive}
served_home served
# The anchor's database, made as the calling user into the temporary home (the system's database
# is never read or touched).
updatedb -l no -U "$DIR" -o "$HOME_DIR/plocate.db"
PLOCATE_DB=$HOME_DIR/plocate.db node "$ROOT/bench/scan/served_search.mjs" "$HOME_DIR" "$QUERY" "$RUNS" "$PROGRAM" "$@"
