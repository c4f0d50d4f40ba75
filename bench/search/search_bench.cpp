// Speed of the search command and of re-sorting over one synthetic index of 5,000,000 rows
// installed in an application state, the way the pages drive them.
//
// BM_Search runs the whole command (parse, execute, byte sum, order, replace the stored set) for
// a rare term, a common term (hundreds of thousands of hits, left unsorted) and size:>1mb
// (largest first). BM_SortResults re-sorts 1,000,000 references, every fifth row of the index
// in a shuffled order, by each key; "path" over 1,000,000 references gives way to the name
// order, so it is also run over 200,000, the largest set the path order takes. The set is put
// back into its shuffled order, untimed, before every run. BM_StableSortPeer sorts the same set
// by size with std::stable_sort, on one thread and on 8 (stable_sort_on_threads.h), for a ratio
// that the machine's load does not skew. The size and name sorts also run over 9,055,458
// references, every row of an index of that many rows of its own (built when they first run),
// against the same peer on 8 threads; the ratios are printed after the table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "features/search/ref_keys.h"
#include "features/search/search.h"
#include "features/search/sort_keys.h"
#include "features/search/sort_results.h"
#include "installed_index.h"
#include "ratio_reporter.h"
#include "stable_sort_on_threads.h"

namespace {

constexpr size_t kRows = 5'000'000;
constexpr size_t kBigRows = 9'055'458;
constexpr size_t kPeerThreads = 8;

state::AppState& bench_state() { return bench::state_with_synthetic_index(kRows); }

// An index of its own for the largest sorts, so that the searches keep their 5,000,000 rows.
state::AppState& big_state() {
  static state::AppState& state = bench::new_state_with_synthetic_index(kBigRows);
  return state;
}

// The sorts' sets: 1,000,000 references to every fifth row of the search index, or every row of
// the big index.
struct SortSet {
  state::AppState& (*state)();
  size_t rows;
};

SortSet sort_set(size_t refs) { return refs == kBigRows ? SortSet{big_state, kBigRows} : SortSet{bench_state, kRows}; }

void BM_Search(benchmark::State& bench, const char* query) {
  state::AppState& state = bench_state();
  search::SearchOut out;
  for (auto _ : bench) out = search::search(state, {query, false, false, {}});
  bench.counters["hits"] = double(out.total);
  bench.counters["sorted"] = out.sorted;
  bench.counters["reported_ms"] = out.elapsed_ms;
  bench.SetLabel(query);
}

// `count` references spread evenly over `rows` rows, shuffled with a fixed seed.
state::ResultSet shuffled_refs(size_t count, size_t rows) {
  const size_t step = std::max<size_t>(1, rows / count);
  state::ResultSet refs;
  for (size_t i = 0; i < count; ++i) refs.emplace_back(1, uint32_t(i * step % rows));
  std::shuffle(refs.begin(), refs.end(), std::mt19937_64(1));
  return refs;
}

void BM_SortResults(benchmark::State& bench, const char* key, size_t count) {
  const SortSet set = sort_set(count);
  state::AppState& state = set.state();
  const state::ResultSet start = shuffled_refs(count, set.rows);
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
// pairs on `threads` threads, the plain way to get the same stable order. Under the same locks.
void BM_StableSortPeer(benchmark::State& bench, size_t count, size_t threads) {
  const SortSet set = sort_set(count);
  state::AppState& state = set.state();
  const state::ResultSet start = shuffled_refs(count, set.rows);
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
    bench::stable_sort_on_threads(pairs, threads, [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < refs.size(); ++i) refs[i] = pairs[i].second;
  }
  bench.counters["refs"] = double(count);
  bench.counters["threads"] = double(threads);
}

std::string sort_name(const char* key, size_t refs) {
  return "BM_SortResults/" + std::string(key) + "/" + std::to_string(refs);
}

std::string peer_name(size_t refs, size_t threads) {
  return "BM_StableSortPeer/size/" + std::to_string(refs) + (threads == 1 ? "" : "/" + std::to_string(threads) + "threads");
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
                       Sort{"path", 1'000'000}, Sort{"path", 200'000}, Sort{"size", kBigRows}, Sort{"name", kBigRows}})
    benchmark::RegisterBenchmark(sort_name(s.key, s.refs).c_str(), BM_SortResults, s.key, s.refs)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  struct Peer {
    size_t refs;
    size_t threads;
  };
  for (const Peer p : {Peer{1'000'000, 1}, Peer{1'000'000, kPeerThreads}, Peer{kBigRows, kPeerThreads}})
    benchmark::RegisterBenchmark(peer_name(p.refs, p.threads).c_str(), BM_StableSortPeer, p.refs, p.threads)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

void print_ratios(const bench::RatioReporter& reporter) {
  std::printf("sorts, time ratios against std::stable_sort of the size keys (below 1: ours is faster)\n");
  for (const size_t refs : {size_t{1'000'000}, kBigRows})
    for (const char* key : {"size", "name"})
      for (const size_t threads : {size_t{1}, kPeerThreads}) {
        const std::string label = std::string(key) + " sort of " + std::to_string(refs) + " refs / the sort on " +
                                  std::to_string(threads) + (threads == 1 ? " thread" : " threads");
        reporter.print_ratio(label.c_str(), sort_name(key, refs), peer_name(refs, threads));
      }
}

}  // namespace

int main(int argc, char** argv) {
  register_benchmarks();
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  print_ratios(reporter);
  return 0;
}
