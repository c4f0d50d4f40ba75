// Cache file size, save time and load time of large synthetic indexes.
//
//   build/bench/persist/bench_persist
//
// The cache folder lives in a temporary XDG_DATA_HOME. Every figure is with the file in the page
// cache (the state right after a save, and at a start soon after the last exit).
//   BM_Encode     serialising the index into the file buffer (what a save does before writing)
//   BM_Save       persist::save: encode, write the temporary file, rename; bytes_per_row on disk
//   BM_Decode     reading the file and decoding it into raw rows, without the finishing pass
//   BM_LoadAll    persist::load_all: read, decode and finish; the index is ready afterwards
// finalize_share of BM_LoadAll is the part of the load that the finishing pass takes (its
// time measured on the same rows in the same run).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "core/mft/finalize.h"
#include "core/persist/format.h"
#include "core/persist/persist.h"
#include "synthetic_index.h"

namespace {

namespace fs = std::filesystem;

// A private XDG_DATA_HOME for the whole run.
class BenchHome {
 public:
  BenchHome() {
    std::string pattern = (fs::temp_directory_path() / "seekwell-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
  }
  ~BenchHome() { fs::remove_all(dir_); }

 private:
  fs::path dir_;
};

BenchHome home;

const mft::VolumeIndex& index_of(size_t rows) {
  static std::map<size_t, mft::VolumeIndex> made;
  auto it = made.find(rows);
  if (it == made.end()) {
    mft::VolumeIndex index = bench::make_synthetic_index(rows);
    index.journal = {{0x5eed, 123456789}};
    it = made.emplace(rows, std::move(index)).first;
  }
  return it->second;
}

// Leaves exactly one cache file, the one of this size's index, and returns its path.
fs::path only_cache_of(size_t rows) {
  fs::remove_all(*persist::index_dir());
  if (!persist::save(index_of(rows)).ok()) std::abort();
  return *persist::file_for(index_of(rows).root);
}

// Into huge pages, as the loader reads: on virtual machines 4 KiB page faults would cost more
// than the decoding.
util::BigBytes read_all(const fs::path& file) {
  util::BigBytes bytes(fs::file_size(file), '\0');
  std::ifstream(file, std::ios::binary).read(bytes.data(), std::streamsize(bytes.size()));
  return bytes;
}

void BM_Encode(benchmark::State& state) {
  const mft::VolumeIndex& index = index_of(size_t(state.range(0)));
  for (auto _ : state) {
    auto bytes = persist::encode(index);
    benchmark::DoNotOptimize(bytes.data());
  }
}

void BM_Save(benchmark::State& state) {
  const size_t rows = size_t(state.range(0));
  const mft::VolumeIndex& index = index_of(rows);
  for (auto _ : state)
    if (!persist::save(index).ok()) state.SkipWithError("save failed");
  state.counters["bytes_per_row"] = double(fs::file_size(*persist::file_for(index.root))) / double(rows);
}

void BM_Decode(benchmark::State& state) {
  const fs::path file = only_cache_of(size_t(state.range(0)));
  for (auto _ : state) {
    const util::BigBytes bytes = read_all(file);
    std::optional<persist::PersistFile> decoded = persist::decode(std::string_view(bytes.data(), bytes.size()));
    benchmark::DoNotOptimize(decoded->entries.rows().data());
  }
}

void BM_LoadAll(benchmark::State& state) {
  const size_t rows = size_t(state.range(0));
  only_cache_of(rows);
  double finalize_ms = 0, load_ms = 0;
  for (auto _ : state) {
    const auto started = mft::Clock::now();
    std::vector<mft::VolumeIndex> loaded = persist::load_all();
    load_ms = std::chrono::duration<double, std::milli>(mft::Clock::now() - started).count();
    state.PauseTiming();
    if (loaded.size() != 1 || loaded[0].files + loaded[0].dirs != rows) state.SkipWithError("load failed");
    else finalize_ms = double(loaded[0].elapsed_ms);
    { std::vector<mft::VolumeIndex> discard = std::move(loaded); }
    state.ResumeTiming();
  }
  state.counters["finalize_share"] = load_ms > 0 ? finalize_ms / load_ms : 0;
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1'000'000)->Arg(5'000'000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
}

BENCHMARK(BM_Encode)->Apply(sizes);
BENCHMARK(BM_Save)->Apply(sizes);
BENCHMARK(BM_Decode)->Apply(sizes);
BENCHMARK(BM_LoadAll)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
