#!/usr/bin/env bash
# The content-search benchmark: our workers against ripgrep (plain files) and pdfgrep (PDFs) on
# 10,000 plain files of 20 KB (ASCII, and as many of UTF-8 text), 200 PDFs and 200 docx files made
# in a temporary folder, the system's binaries and /usr/share/doc with its links, warm cache, in
# one run (see content_bench.cpp for the table).
#
#   bench/content/run.sh [RUNS [SET...]]   (default 5 runs of every set; BUILD names the build folder,
#                                          default build)
#
# Builds the benchmark first; ripgrep and pdfgrep come from scripts/install-deps. Never part of
# the test suite.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD:-$ROOT/build}
for tool in rg pdfgrep; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps" >&2; exit 1; }
done
cmake --build "$BUILD" --target bench_content -- --quiet
# Everything runs at nice 10, the priority our workers give themselves, so that on a shared
# machine the peers do not win the processor from them.
exec nice -n 10 "$BUILD/bench/content/bench_content" "${1:-5}" "${@:2}"
