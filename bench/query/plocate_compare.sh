#!/usr/bin/env bash
# Times our plain-term queries against plocate over the same paths and prints the ratios.
#
# For 1,000,000 and 10,000,000 rows: writes the full paths of the synthetic index that
# bench_query searches, builds a plocate database from them (plocate-build -p -l no), times
# `plocate -i -c TERM...` with hyperfine (case-insensitive, as our search is) and, for reference,
# the case-sensitive `plocate -c TERM...`, and times the same terms with bench_query on the
# threads execute picks. plocate matches the whole path and we match names, so the counts
# differ; plocate's times include starting its process (about a millisecond). The ratio is
# plocate -i over ours. Never part of the test suite.
#
# Usage: bench/query/plocate_compare.sh [build-dir]    (default: build)
set -euo pipefail

build=${1:-build}
bench="$build/bench/query/bench_query"
if [ ! -x "$bench" ]; then
  echo "missing $bench: run cmake --build $build --target bench_query" >&2
  exit 1
fi

missing=()
command -v plocate-build >/dev/null || missing+=(plocate)
command -v hyperfine >/dev/null || missing+=(hyperfine)
command -v jq >/dev/null || missing+=(jq)
if [ ${#missing[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The plain-term queries of query_bench.cpp: label and text.
labels=(rare_term common_term two_terms)
texts=("tmai" "re" "budget 2021")

printf '%-5s %-12s %-13s %9s %11s %8s %12s %9s %9s\n' rows query text "ours ms" "plocate -i" ratio "plocate (cs)" "our hits" "pl. hits"
for rows in 1000000 10000000; do
  size="$((rows / 1000000))M"
  "$bench" --write-paths="$work/paths.txt" --rows="$rows"
  plocate-build -p -l no "$work/paths.txt" "$work/db"
  rm "$work/paths.txt"
  filter="BM_Query/($(IFS='|'; echo "${labels[*]}"))/$size/threads:0"
  "$bench" --benchmark_filter="$filter" --benchmark_min_time=0.5 --benchmark_format=json >"$work/ours.json" 2>/dev/null
  for i in "${!labels[@]}"; do
    text=${texts[$i]}
    # shellcheck disable=SC2086  # the text's words are plocate's patterns, all of which must match
    hits=$(plocate -d "$work/db" -i -c $text || true)  # plocate exits 1 when nothing matches
    hyperfine -N --ignore-failure --warmup 3 --min-runs 20 --export-json "$work/pl.json" \
      "plocate -d $work/db -i -c $text" "plocate -d $work/db -c $text" >/dev/null 2>&1
    theirs=$(jq '.results[0].mean * 1000' "$work/pl.json")
    theirs_cs=$(jq '.results[1].mean * 1000' "$work/pl.json")
    ours=$(jq --arg n "BM_Query/${labels[$i]}/$size/threads:0/real_time" \
      '.benchmarks[] | select(.name == $n) | .real_time' "$work/ours.json")
    our_hits=$(jq --arg n "BM_Query/${labels[$i]}/$size/threads:0/real_time" \
      '.benchmarks[] | select(.name == $n) | .matches' "$work/ours.json")
    awk -v r="$size" -v q="${labels[$i]}" -v t="'$text'" -v o="$ours" -v p="$theirs" -v c="$theirs_cs" \
      -v oh="$our_hits" -v ph="$hits" \
      'BEGIN { printf "%-5s %-12s %-13s %9.2f %11.2f %7.1fx %12.2f %9d %9d\n", r, q, t, o, p, p / o, c, oh, ph }'
  done
done
