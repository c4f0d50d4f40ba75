// Content-hash throughput of hash_file over a 1 GiB file held in the page cache.
//
//   build/bench/analysis/bench_hash
//
// The file is written once in a temporary folder and read once before timing, so every figure
// is the cost of the read calls and the hash, not of the disk.
//   BM_HashFile    hash_file on the whole file: MB/s as bytes_per_second
//   BM_SipHashMem  the hasher alone over a 1 MiB buffer in memory: the ceiling of hash_file
// read_share of BM_HashFile is the part of its time that is not hashing (the reads), worked out
// from both figures of the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "features/analysis/hash_file.h"
#include "core/text/siphash.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kFileBytes = size_t(1) << 30;
constexpr size_t kPiece = size_t(1) << 20;

std::string piece_bytes() {
  std::string bytes(kPiece, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 131 + 7) & 0xff);
  return bytes;
}

class BigFile {
 public:
  BigFile() {
    std::string pattern = (fs::temp_directory_path() / "seekwell-hash-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    path_ = (dir_ / "big").string();
    const std::string piece = piece_bytes();
    std::ofstream out(path_, std::ios::binary);
    for (size_t written = 0; written < kFileBytes; written += piece.size())
      out.write(piece.data(), std::streamsize(piece.size()));
    if (!out) std::abort();
  }
  ~BigFile() { fs::remove_all(dir_); }
  const std::string& path() const { return path_; }

 private:
  fs::path dir_;
  std::string path_;
};

const BigFile& big_file() {
  static const BigFile file;
  static const bool warmed = analysis::hash_file(file.path()).ok;  // into the page cache
  if (!warmed) std::abort();
  return file;
}

double seconds_per_byte_in_memory() {
  const std::string piece = piece_bytes();
  text::SipHasher13 hasher;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 256; ++i) hasher.write(piece);
  benchmark::DoNotOptimize(hasher.finish());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / (256.0 * kPiece);
}

void BM_HashFile(benchmark::State& state) {
  const BigFile& file = big_file();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    analysis::HashOutcome outcome = analysis::hash_file(file.path());
    if (!outcome.ok) state.SkipWithError(outcome.text.c_str());
    benchmark::DoNotOptimize(outcome.text.data());
  }
  const double per_byte = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                          (double(state.iterations()) * double(kFileBytes));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
  state.counters["MB_per_s"] = 1.0 / per_byte / 1e6;
  state.counters["read_share"] = 1.0 - seconds_per_byte_in_memory() / per_byte;
}
BENCHMARK(BM_HashFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_SipHashMem(benchmark::State& state) {
  const std::string piece = piece_bytes();
  for (auto _ : state) {
    text::SipHasher13 hasher;
    hasher.write(piece);
    benchmark::DoNotOptimize(hasher.finish());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPiece));
}
BENCHMARK(BM_SipHashMem)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
