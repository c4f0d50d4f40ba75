// Speed of reading results: one page of the stored result set, its JSON text, and the
// quick-search panel's answer, over one synthetic index of 5,000,000 rows.
//
// BM_FetchResults reads windows of 500 references from a stored set of every row in a shuffled
// order (so each row's path walks a different chain), stepping the offset through the set;
// BM_HitsBody writes the JSON of one such window on its own. BM_QuickSearch runs the whole
// command for a term that matches everywhere ("re", about 227,000 rows) and for a rare one
// ("tmai", about 1,200); BM_Execute runs their collection step alone, bounded by the quick
// search's cap (_first) and unbounded (_all), the work the quick search would do without
// stopping at its cap. The rest of a quick search is its ranking: one path length per candidate,
// and full paths only for the candidates no longer than the last row kept.
//
// After the table, a window's fetch is printed in microseconds a row and as a ratio of its JSON
// alone, both measured in this run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "features/search/fetch_results.h"
#include "features/search/quick_search.h"
#include "core/query/execute.h"
#include "core/query/parse.h"
#include "ratio_reporter.h"
#include "synthetic_index.h"

namespace {

constexpr size_t kRows = 5'000'000;

// One installed index under vol 1; the stored set names every row once, shuffled.
state::AppState& bench_state() {
  static state::AppState& state = []() -> state::AppState& {
    state::AppState& made = state::AppState::create();
    made.indexes.lock()->emplace(1, bench::make_synthetic_index(kRows)).first->second.note_change();  // as installed
    state::ResultSet refs;
    for (size_t row = 0; row < kRows; ++row) refs.emplace_back(1, uint32_t(row));
    std::shuffle(refs.begin(), refs.end(), std::mt19937_64(1));
    made.results.lock()->refs = std::move(refs);
    return made;
  }();
  return state;
}

void BM_FetchResults(benchmark::State& bench) {
  state::AppState& state = bench_state();
  uint64_t offset = 0;
  size_t rows = 0;
  for (auto _ : bench) {
    rows = search::fetch_results(state, offset, search::kMaxFetchRows, false).size();
    offset = (offset + 7919 * search::kMaxFetchRows) % kRows;  // a different window each time
  }
  bench.counters["rows"] = double(rows);
}

void BM_HitsBody(benchmark::State& bench) {
  const std::vector<search::Hit> hits = search::fetch_results(bench_state(), 0, search::kMaxFetchRows, false);
  size_t bytes = 0;
  for (auto _ : bench) bytes = search::hits_body(hits).size();
  bench.counters["rows"] = double(hits.size());
  bench.counters["json_bytes"] = double(bytes);
}

void BM_QuickSearch(benchmark::State& bench, const char* query) {
  state::AppState& state = bench_state();
  size_t rows = 0;
  for (auto _ : bench) rows = search::quick_search(state, query, std::nullopt).size();
  bench.counters["rows"] = double(rows);
  bench.SetLabel(query);
}

// The collection step alone: all matches, or only the quick search's first kQuickCandidates.
void BM_Execute(benchmark::State& bench, const char* query, size_t limit) {
  const mft::VolumeIndex& index = bench_state().indexes.lock()->at(1);  // nothing changes it meanwhile
  const query::Spec spec = query::parse(query);
  std::vector<uint32_t> rows;
  for (auto _ : bench) {
    rows.clear();
    query::execute_first(index, spec, limit, rows);
  }
  bench.counters["matches"] = double(rows.size());
  bench.SetLabel(query);
}

constexpr size_t kCap = search::kQuickCandidates;

void print_per_row(const bench::RatioReporter& reporter, const char* name) {
  if (const std::optional<double> seconds = reporter.seconds(name))
    std::printf("%-52s %.3f us a row\n", name, *seconds * 1e6 / double(search::kMaxFetchRows));
}

}  // namespace

BENCHMARK(BM_FetchResults)->Name("BM_FetchResults/500")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_HitsBody)->Name("BM_HitsBody/500")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_QuickSearch, re, "re")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Execute, re_first, "re", kCap)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Execute, re_all, "re", SIZE_MAX)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_QuickSearch, tmai, "tmai")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Execute, tmai_first, "tmai", kCap)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Execute, tmai_all, "tmai", SIZE_MAX)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  print_per_row(reporter, "BM_FetchResults/500");
  print_per_row(reporter, "BM_HitsBody/500");
  reporter.print_ratio("rows fetched / their JSON alone", "BM_FetchResults/500", "BM_HitsBody/500");
  return 0;
}
