// Name-search speed over synthetic indexes of 1,000,000 and 10,000,000 rows.
//
// Each query runs the way the bench console mode runs it (system rows included) on 1 thread and
// on the number execute would pick; bytes/s is the name blob's size over the time, the
// effective scan rate. BM_BlobScan compares the two substring paths on one thread.
//
//   bench_query [benchmark flags]             runs the benchmarks
//   bench_query --write-paths=FILE --rows=N   writes the full paths of that index, one a line,
//                                             for building a plocate database (plocate_compare.sh)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "core/query/blob_scan.h"
#include "core/query/execute.h"
#include "core/query/parse.h"
#include "core/query/row_parts.h"
#include "synthetic_index.h"

namespace {

constexpr uint64_t kSeed = 1;
constexpr size_t kRowCounts[] = {1'000'000, 10'000'000};

struct Query {
  const char* label;
  const char* text;
};

// Plain-term queries come first; plocate_compare.sh times the same texts with plocate.
constexpr Query kQueries[] = {
    {"rare_term", "tmai"},                        // only where "test" meets "main"
    {"common_term", "re"},
    {"two_terms", "budget 2021"},
    {"glob", "*invoice*.pdf"},
    {"ext", "ext:pdf"},
    {"size", "size:>10mb"},
    {"path_term", "path:documents report"},
    {"negation", "report !node_modules"},
};

const mft::VolumeIndex& index_of(size_t rows) {
  static std::map<size_t, std::unique_ptr<mft::VolumeIndex>> cache;
  auto& slot = cache[rows];
  if (!slot) slot = std::make_unique<mft::VolumeIndex>(bench::make_synthetic_index(rows, kSeed));
  return *slot;
}

void BM_Query(benchmark::State& state, const Query& query, size_t rows) {
  const mft::VolumeIndex& index = index_of(rows);
  const size_t threads = state.range(0) == 0 ? query::threads_for_blob(index.name_blob.size()) : size_t(state.range(0));
  query::Spec spec = query::parse(query.text);
  spec.include_system = true;
  std::vector<uint32_t> hits;
  for (auto _ : state) {
    hits.clear();
    query::execute_on_threads(index, spec, hits, threads);
    benchmark::DoNotOptimize(hits.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(index.name_blob.size()));
  state.counters["matches"] = double(hits.size());
  state.counters["threads"] = double(threads);
  state.SetLabel(query.text);
}

void BM_BlobScan(benchmark::State& state, query::SubstringFinder::Path path, size_t rows) {
  const mft::VolumeIndex& index = index_of(rows);
  const query::SubstringFinder finder(kQueries[0].text, path);
  const query::RowRange all{0, uint32_t(index.rows.size())};
  size_t count = 0;
  for (auto _ : state) {
    count = 0;
    query::for_each_row_containing(index, finder, all, [&](uint32_t) { ++count; });
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(index.name_blob.size()));
  state.counters["matches"] = double(count);
  state.SetLabel(path == query::SubstringFinder::Path::kFastest && query::SubstringFinder::simd_available()
                     ? "avx2"
                     : "memmem");
}

void register_benchmarks() {
  for (size_t rows : kRowCounts) {
    const std::string suffix = "/" + std::to_string(rows / 1'000'000) + "M";
    for (const Query& q : kQueries)
      benchmark::RegisterBenchmark(("BM_Query/" + std::string(q.label) + suffix).c_str(), BM_Query, q, rows)
          ->ArgName("threads")
          ->Arg(1)
          ->Arg(0)  // what execute picks
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    for (auto path : {query::SubstringFinder::Path::kFastest, query::SubstringFinder::Path::kPortable})
      benchmark::RegisterBenchmark(
          ("BM_BlobScan/" + std::string(path == query::SubstringFinder::Path::kPortable ? "memmem" : "fastest") +
           suffix).c_str(),
          BM_BlobScan, path, rows)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
  }
}

int write_paths(const char* file, size_t rows) {
  const mft::VolumeIndex& index = index_of(rows);
  FILE* out = std::fopen(file, "w");
  if (!out) {
    std::perror(file);
    return 1;
  }
  for (uint32_t row = 0; row < index.rows.size(); ++row) {
    const std::string path = index.full_path(row);
    std::fwrite(path.data(), 1, path.size(), out);
    std::fputc('\n', out);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const char* paths_file = nullptr;
  size_t rows = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--write-paths=", 14) == 0) paths_file = argv[i] + 14;
    if (std::strncmp(argv[i], "--rows=", 7) == 0) rows = std::stoul(argv[i] + 7);
  }
  if (paths_file) return write_paths(paths_file, rows);
  register_benchmarks();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
