// Speed of the search command and of re-sorting over one synthetic index of 5,000,000 rows
// installed in an application state, the way the pages drive them.
//
// BM_Search runs the whole command (parse, execute, byte sum, order, replace the stored set) for
// a rare term, a common term (hundreds of thousands of hits, left unsorted) and size:>1mb
// (largest first). BM_SortResults re-sorts 1,000,000 references, every fifth row of the index
// in a shuffled order, by each key; "path" over 1,000,000 references gives way to the name
// order, so it is also run over 200,000, the largest set the path order takes. The set is put
// back into its shuffled order, untimed, before every run. BM_StableSortPeer sorts the same set
// by size with std::stable_sort, for a ratio that the machine's load does not skew.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "features/search/ref_keys.h"
#include "features/search/search.h"
#include "features/search/sort_keys.h"
#include "features/search/sort_results.h"
#include "installed_index.h"

namespace {

constexpr size_t kRows = 5'000'000;

state::AppState& bench_state() { return bench::state_with_synthetic_index(kRows); }

void BM_Search(benchmark::State& bench, const char* query) {
  state::AppState& state = bench_state();
  search::SearchOut out;
  for (auto _ : bench) out = search::search(state, {query, false, false, {}});
  bench.counters["hits"] = double(out.total);
  bench.counters["sorted"] = out.sorted;
  bench.counters["reported_ms"] = out.elapsed_ms;
  bench.SetLabel(query);
}

// `count` references to every fifth row, shuffled with a fixed seed.
state::ResultSet shuffled_refs(size_t count) {
  state::ResultSet refs;
  for (size_t i = 0; i < count; ++i) refs.emplace_back(1, uint32_t(i * 5 % kRows));
  std::shuffle(refs.begin(), refs.end(), std::mt19937_64(1));
  return refs;
}

void BM_SortResults(benchmark::State& bench, const char* key, size_t count) {
  state::AppState& state = bench_state();
  const state::ResultSet start = shuffled_refs(count);
  search::SortOut out;
  for (auto _ : bench) {
    bench.PauseTiming();
    state.results.lock()->refs = start;
    bench.ResumeTiming();
    out = search::sort_results(state, key, false, false);
  }
  bench.counters["refs"] = double(count);
  bench.SetLabel("applied " + std::string(out.applied));
}

// The peer of BM_SortResults/size: the same keys, then std::stable_sort of (key, reference)
// pairs, the plain way to get the same stable order. Under the same locks.
void BM_StableSortPeer(benchmark::State& bench) {
  state::AppState& state = bench_state();
  const state::ResultSet start = shuffled_refs(1'000'000);
  for (auto _ : bench) {
    bench.PauseTiming();
    state.results.lock()->refs = start;
    bench.ResumeTiming();
    auto indexes = state.indexes.lock();
    auto results = state.results.lock();
    state::ResultSet& refs = results->refs;
    const auto size = [](const mft::VolumeIndex& index, uint32_t row) { return search::size_key(index, row, false); };
    const auto keys = search::ref_keys(refs, *indexes, size, uint64_t{0});
    std::vector<std::pair<uint64_t, search::Ref>> pairs(refs.size());
    for (size_t i = 0; i < refs.size(); ++i) pairs[i] = {keys[i], refs[i]};
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < refs.size(); ++i) refs[i] = pairs[i].second;
  }
  bench.counters["refs"] = 1e6;
}

void register_benchmarks() {
  for (const char* query : {"tmai", "re", "size:>1mb"})
    benchmark::RegisterBenchmark(("BM_Search/" + std::string(query)).c_str(), BM_Search, query)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  struct Sort {
    const char* key;
    size_t refs;
  };
  for (const Sort s : {Sort{"size", 1'000'000}, Sort{"mtime", 1'000'000}, Sort{"name", 1'000'000},
                       Sort{"path", 1'000'000}, Sort{"path", 200'000}})
    benchmark::RegisterBenchmark(("BM_SortResults/" + std::string(s.key) + "/" + std::to_string(s.refs)).c_str(),
                                 BM_SortResults, s.key, s.refs)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  benchmark::RegisterBenchmark("BM_StableSortPeer/size/1000000", BM_StableSortPeer)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
  register_benchmarks();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
