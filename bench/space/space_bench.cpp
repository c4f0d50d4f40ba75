// Speed of the disk-space commands over one synthetic index of 5,000,000 rows installed in an
// application state, the way the Disk Space view drives them (never part of the tests).
//
// "first" runs start from empty caches (the parent rows and the aggregate are dropped, untimed,
// before every run); "cached" runs find them warm, as every navigation after the first does.
// BM_AggregatePass times the filtered pass alone, parent rows given. BM_TopFiles selects the
// 1000 largest files; BM_SortPeer sorts every qualifying file instead, for a ratio that the
// machine's load does not skew. BM_ResultMap maps 1,000,000 file references (every file row up
// to that count), with and without writing its JSON, the JSON's time also as a ratio of the
// build's. BM_FindEmptyDirs walks the whole index from its root; the synthetic folders are not on
// disk, so each candidate's disk check fails at once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "features/analysis/space/aggregate.h"
#include "features/analysis/space/dir_tree.h"
#include "features/analysis/space/empty_dirs.h"
#include "features/analysis/space/list_dir.h"
#include "features/analysis/space/parent_rows.h"
#include "features/analysis/space/result_map.h"
#include "features/analysis/space/top_files.h"
#include "search/installed_index.h"

namespace {

constexpr size_t kRows = 5'000'000;

state::AppState& bench_state() { return bench::state_with_synthetic_index(kRows); }

void drop_caches(state::AppState& state) {
  state.agg_cache.lock()->reset();
  state.parent_cache.lock()->reset();
}

space::ViewRequest root_request(bool filtered) {
  space::ViewRequest request;
  request.vol = 1;
  if (filtered) request.filters.older_days = 30;
  return request;
}

void expect_ok(benchmark::State& bench, const reply::Answer& answer) {
  if (!answer.ok) bench.SkipWithError(answer.text.c_str());
}

void BM_ListDirRoot(benchmark::State& bench, bool filtered, bool first) {
  state::AppState& state = bench_state();
  const space::ViewRequest request = root_request(filtered);
  expect_ok(bench, space::list_dir(state, request));
  size_t bytes = 0;
  for (auto _ : bench) {
    if (first) {
      bench.PauseTiming();
      drop_caches(state);
      bench.ResumeTiming();
    }
    const reply::Answer answer = space::list_dir(state, request);
    bytes = answer.text.size();
  }
  bench.counters["reply_bytes"] = double(bytes);
}

void BM_AggregatePass(benchmark::State& bench) {
  state::AppState& state = bench_state();
  const auto indexes = state.indexes.lock();
  const mft::VolumeIndex& index = indexes->at(1);
  const std::vector<uint32_t> parents = space::build_parent_rows(index);
  uint64_t total = 0;
  for (auto _ : bench) total = space::compute_aggregate(index, parents, {30, {}, {}}, space::wall_clock_ms()).total;
  bench.counters["passing_bytes"] = double(total);
}

void BM_ParentRows(benchmark::State& bench) {
  state::AppState& state = bench_state();
  const auto indexes = state.indexes.lock();
  for (auto _ : bench) benchmark::DoNotOptimize(space::build_parent_rows(indexes->at(1)).data());
}

void BM_DirTree(benchmark::State& bench) {
  state::AppState& state = bench_state();
  space::TreeRequest request{root_request(false), 3, 24};
  size_t bytes = 0;
  for (auto _ : bench) bytes = space::dir_tree(state, request).text.size();
  bench.counters["reply_bytes"] = double(bytes);
}

void BM_TopFiles(benchmark::State& bench) {
  state::AppState& state = bench_state();
  for (auto _ : bench) benchmark::DoNotOptimize(space::top_files(state, 1, 1000).text.data());
}

// The whole list of qualifying files sorted, then the first 1000 taken: what the selection avoids.
void BM_SortPeer(benchmark::State& bench) {
  state::AppState& state = bench_state();
  const auto indexes = state.indexes.lock();
  const mft::VolumeIndex& index = indexes->at(1);
  for (auto _ : bench) {
    std::vector<std::pair<uint64_t, uint64_t>> list;
    for (const mft::Entry& e : index.rows)
      if (!e.deleted && !e.is_dir && e.alloc > 0) list.emplace_back(e.alloc, e.frn);
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    benchmark::DoNotOptimize(list.data());
  }
}

// The result map of a million files: its build, the build and the reply's text (the command), or
// the text alone of a map built once. The build runs first; the others print their time as a
// ratio of its time in the same run (x_build).
enum class MapPart { kBuild, kCommand, kText };

double map_build_seconds = 0;

void BM_ResultMap(benchmark::State& bench, MapPart part) {
  state::AppState& state = bench_state();
  {
    const auto indexes = state.indexes.lock();
    const mft::VolumeIndex& index = indexes->at(1);
    state::ResultSet refs;
    for (uint32_t row = 0; row < index.rows.size() && refs.size() < 1'000'000; ++row)
      if (!index.rows[row].is_dir) refs.emplace_back(1, row);
    state.results.lock()->refs = std::move(refs);
  }
  size_t bytes = 0;
  const std::optional<space::MapOut> built = part == MapPart::kText ? space::map_results(state) : std::nullopt;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : bench) {
    switch (part) {
      case MapPart::kBuild:
        benchmark::DoNotOptimize(space::map_results(state));
        break;
      case MapPart::kCommand:
        bytes = space::result_map(state).text.size();
        break;
      case MapPart::kText:
        bytes = reply::encode(*built).size();
        break;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                         double(bench.iterations());
  if (part == MapPart::kBuild) map_build_seconds = seconds;
  else if (map_build_seconds > 0) bench.counters["x_build"] = seconds / map_build_seconds;
  bench.counters["reply_bytes"] = double(bytes);
}

void BM_FindEmptyDirs(benchmark::State& bench) {
  state::AppState& state = bench_state();
  const std::unique_ptr<space::DiskFolders> disk = space::system_folders();
  std::string root;
  {
    const auto indexes = state.indexes.lock();
    root = indexes->at(1).root;
  }
  for (auto _ : bench) expect_ok(bench, space::find_empty_dirs(state, root, *disk));
}

void register_benchmarks() {
  const auto ms = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime(); };
  ms(benchmark::RegisterBenchmark("BM_ListDirRoot/first", BM_ListDirRoot, false, true));
  ms(benchmark::RegisterBenchmark("BM_ListDirRoot/cached", BM_ListDirRoot, false, false));
  ms(benchmark::RegisterBenchmark("BM_ListDirRoot/filtered/first", BM_ListDirRoot, true, true));
  ms(benchmark::RegisterBenchmark("BM_ListDirRoot/filtered/cached", BM_ListDirRoot, true, false));
  ms(benchmark::RegisterBenchmark("BM_ParentRows", BM_ParentRows));
  ms(benchmark::RegisterBenchmark("BM_AggregatePass/older30", BM_AggregatePass));
  ms(benchmark::RegisterBenchmark("BM_DirTree/3x24", BM_DirTree));
  ms(benchmark::RegisterBenchmark("BM_TopFiles/1000", BM_TopFiles));
  ms(benchmark::RegisterBenchmark("BM_SortPeer/1000", BM_SortPeer));
  ms(benchmark::RegisterBenchmark("BM_ResultMap/1000000/build", BM_ResultMap, MapPart::kBuild));
  ms(benchmark::RegisterBenchmark("BM_ResultMap/1000000/json", BM_ResultMap, MapPart::kCommand));
  ms(benchmark::RegisterBenchmark("BM_ResultMap/1000000/text", BM_ResultMap, MapPart::kText));
  ms(benchmark::RegisterBenchmark("BM_FindEmptyDirs/root", BM_FindEmptyDirs));
}

}  // namespace

int main(int argc, char** argv) {
  register_benchmarks();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
