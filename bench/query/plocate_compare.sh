#!/usr/bin/env bash
# Times our plain-term queries against plocate over the same paths and prints the ratios.
#
# For 1,000,000 and 10,000,000 rows: writes the full paths of the synthetic index that
# bench_query searches, builds a private plocate database from them as the calling user
# (plocate-build -p -l no, into a temporary folder; the system's database is never read or
# touched), times `plocate -i -c TERM...` with hyperfine (case-insensitive, as our search is)
# and, for reference, the case-sensitive `plocate -c TERM...`, and times the same terms with
# bench_query on the threads execute picks. plocate matches the whole path and we match names,
# so the counts differ; plocate's times include starting its process (about a millisecond). The
# ratio is plocate -i over ours. Never part of the test suite.
#
# plocate, hyperfine and jq (which reads the timings) come from scripts/install-deps, run first.
# When plocate's database cannot be built, the plocate columns say "-" and only our figures are
# measured.
#
# Usage: bench/query/plocate_compare.sh [build-dir]    (default: build)
set -euo pipefail

build=${1:-build}
"$(dirname "$0")/../../scripts/install-deps"
bench="$build/bench/query/bench_query"
if [ ! -x "$bench" ]; then
  echo "missing $bench: run cmake --build $build --target bench_query" >&2
  exit 1
fi
# plocate-build lives in /usr/sbin, which a user's PATH often leaves out.
plocate_build=$(PATH="$PATH:/usr/sbin:/sbin" command -v plocate-build)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The plain-term queries of query_bench.cpp: label and text.
labels=(rare_term common_term two_terms)
texts=("tmai" "re" "budget 2021")

# Builds $work/db from the paths of the index of $1 rows; says why and fails when it cannot.
build_database() {
  "$bench" --write-paths="$work/paths.txt" --rows="$1"
  if ! "$plocate_build" -p -l no "$work/paths.txt" "$work/db" 2>"$work/build.err"; then
    echo "plocate: skipped for $1 rows, its database could not be built: $(head -n 1 "$work/build.err")"
    rm -f "$work/paths.txt"
    return 1
  fi
  rm "$work/paths.txt"
}

# Prints plocate's mean ms case-insensitive, mean ms case-sensitive and hit count for the text.
time_plocate() {
  local hits
  # shellcheck disable=SC2086  # the text's words are plocate's patterns, all of which must match
  hits=$(plocate -d "$work/db" -i -c $1 || true)  # plocate exits 1 when nothing matches
  hyperfine -N --ignore-failure --warmup 3 --min-runs 20 --export-json "$work/pl.json" \
    "plocate -d $work/db -i -c $1" "plocate -d $work/db -c $1" >/dev/null 2>&1
  jq -r --arg h "$hits" '"\(.results[0].mean * 1000) \(.results[1].mean * 1000) \($h)"' "$work/pl.json"
}

printf '%-5s %-12s %-13s %9s %11s %8s %12s %9s %9s\n' rows query text "ours ms" "plocate -i" ratio "plocate (cs)" "our hits" "pl. hits"
for rows in 1000000 10000000; do
  size="$((rows / 1000000))M"
  peer_now=yes
  [ "$peer_now" = no ] || build_database "$rows" || peer_now=no
  filter="BM_Query/($(IFS='|'; echo "${labels[*]}"))/$size/threads:0"
  "$bench" --benchmark_filter="$filter" --benchmark_min_time=0.5 --benchmark_format=json >"$work/ours.json" 2>/dev/null
  for i in "${!labels[@]}"; do
    text=${texts[$i]}
    name="BM_Query/${labels[$i]}/$size/threads:0/real_time"
    read -r ours our_hits < <(jq -r --arg n "$name" \
      '.benchmarks[] | select(.name == $n) | "\(.real_time) \(.matches)"' "$work/ours.json")
    theirs=- theirs_cs=- hits=-
    [ "$peer_now" = no ] || read -r theirs theirs_cs hits < <(time_plocate "$text")
    awk -v r="$size" -v q="${labels[$i]}" -v t="'$text'" -v o="$ours" -v p="$theirs" -v c="$theirs_cs" \
      -v oh="$our_hits" -v ph="$hits" '
      function ms(x) { return x == "-" ? "-" : sprintf("%.2f", x) }
      BEGIN {
        ratio = p == "-" ? "-" : sprintf("%.1fx", p / o)
        printf "%-5s %-12s %-13s %9.2f %11s %8s %12s %9d %9s\n", r, q, t, o, ms(p), ratio, ms(c), oh, ph
      }'
  done
done
