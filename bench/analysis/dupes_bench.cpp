// find_duplicates over a synthetic index of 5,000,000 rows (target: under 400 ms a call).
//
//   build/bench/analysis/bench_dupes
//
// The index is built once; every iteration is one whole command body: the grouping pass, labels,
// the sort and cut, the listed members' paths and the same-file check (the synthetic paths do
// not exist on disk, so each check is one failing stat, as for files moved since the scan);
// all_one_file takes every group for one file, the worst case of the rounds that refill the cut.
// BM_GroupByName times the grouping pass alone. Counters: groups found, candidates scanned, and files listed in the reply.
#include <benchmark/benchmark.h>

#include "features/analysis/dupes/find_duplicates.h"
#include "features/analysis/dupes/name_groups.h"
#include "search/installed_index.h"

namespace {

constexpr size_t kRows = 5'000'000;

// Every copy taken for one file with the others of its name: each group is dropped by the
// same-file check, so every group is listed and checked in the rounds that make up the cut.
std::optional<analysis::FileKey> one_file_per_name(const std::string& path) {
  return analysis::FileKey{0, std::hash<std::string_view>{}(std::string_view(path).substr(path.rfind('/') + 1))};
}

void BM_FindDuplicates(benchmark::State& bench, uint64_t min_bytes, bool include_system,
                       const analysis::FileIdentity& identity) {
  state::AppState& state = bench::state_with_synthetic_index(kRows);
  dupes::DupResult result;
  for (auto _ : bench) {
    result = dupes::find_duplicates(state, {include_system, min_bytes, std::nullopt}, identity);
    benchmark::DoNotOptimize(result.groups.data());
  }
  size_t listed = 0;
  for (const dupes::DupGroup& group : result.groups) listed += group.files.size();
  bench.counters["groups"] = double(result.total_groups);
  bench.counters["scanned"] = double(result.scanned);
  bench.counters["listed"] = double(listed);
}

// The grouping pass alone, the part that reads every row.
void BM_GroupByName(benchmark::State& bench, bool include_system) {
  state::AppState& state = bench::state_with_synthetic_index(kRows);
  auto indexes = state.indexes.lock();
  const mft::VolumeIndex* index = &indexes->at(1);
  for (auto _ : bench) {
    dupes::NameGroups groups = dupes::group_by_name(std::span(&index, 1), {1, include_system});
    benchmark::DoNotOptimize(groups.groups.data());
  }
}

BENCHMARK_CAPTURE(BM_GroupByName, any_size, false)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(BM_GroupByName, any_size_system, true)->Unit(benchmark::kMillisecond)->MinTime(2);
const analysis::FileIdentity kSystem = analysis::system_file_identity();
const analysis::FileIdentity kOneFilePerName = one_file_per_name;
BENCHMARK_CAPTURE(BM_FindDuplicates, any_size, 1, false, kSystem)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(BM_FindDuplicates, any_size_system, 1, true, kSystem)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(BM_FindDuplicates, from_1MB, 1 << 20, false, kSystem)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(BM_FindDuplicates, all_one_file, 1, true, kOneFilePerName)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
