// hash_paths against the duplicate finders jdupes and rdfind, and against plain reading, on the
// same 10,000 files held in the page cache.
//
//   build/bench/analysis/bench_hash_paths
//
// The files are 5,000 pairs of identical files of mixed sizes, 1 KB to 50 MB (most small, a
// hundred or so above 10 MB, about 7 GB in all), written once under the system's temporary
// folder and read once before timing. Every pair shares its size, so the peers have to read
// every byte too. The contenders run in turn, five rounds, so that a busy spell of a shared
// machine falls on all of them; per contender the median wall time and the median CPU time
// (user + system, of this process or of the child) are printed:
//   read8    every file read once with 1 MiB reads on 8 threads, no hashing: the floor
//   read8u   the same with each thread at the hashing workers' utility priority (nice 10), the
//            floor for workers that must run there: on a busy machine they get a smaller share
//   hash     hash_paths over all 10,000 paths (its own pool: online processors, at most 8)
//   jdupes   `jdupes -r DIR`, output discarded
//   rdfind   `rdfind -dryrun true -makeresultsfile false DIR`, output discarded
// and the ratios of the medians, hash/min(jdupes, rdfind) (target at most 1) and hash/read8
// (target at most 1.3), of wall and of CPU time. On a machine whose cores are all busy the wall
// ratio follows the CPU ratio. The folder is removed at the end. jdupes and rdfind come from
// scripts/install-deps.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "features/analysis/dupes/hash_paths.h"
#include "bench_timing.h"
#include "core/util/parallel_for.h"
#include "base/priority.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kPairs = 5000;
constexpr size_t kFolders = 100;
constexpr size_t kPiece = size_t(1) << 20;
constexpr int kRounds = 5;

using bench_files::Contender;
using bench_files::timing_of;

// 1 KB × 50,000^(u^8): sizes spread from 1 KB to 50 MB, most of them small, as on a real disk.
std::vector<size_t> pair_sizes() {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<size_t> sizes(kPairs);
  for (size_t& size : sizes) size = size_t(1024 * std::pow(50000.0, std::pow(unit(random), 8)));
  return sizes;
}

void write_file(const std::string& path, size_t size, const std::string& head, const std::string& body) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  for (size_t written = 0; written < size;) {
    const std::string& piece = written == 0 ? head : body;
    const size_t n = std::min(size - written, piece.size());
    if (::write(fd, piece.data(), n) != ssize_t(n)) std::abort();
    written += n;
  }
  ::close(fd);
}

// Each pair starts with a piece of its own and goes on with one shared piece, so pairs differ
// and the two files of a pair are equal.
std::vector<std::string> make_files(const fs::path& dir, uint64_t& total_bytes) {
  for (size_t f = 0; f < kFolders; ++f) fs::create_directories(dir / ("d" + std::to_string(f)));
  std::string body(kPiece, '\0');
  std::mt19937_64 random(11);
  for (char& c : body) c = char(random());
  const std::vector<size_t> sizes = pair_sizes();
  std::vector<std::string> paths(2 * kPairs);
  total_bytes = 0;
  util::parallel_for(kPairs, 8, [&](size_t i) {
    std::string head(kPiece, '\0');
    std::mt19937_64 own(i);
    for (char& c : head) c = char(own());
    for (size_t copy = 0; copy < 2; ++copy) {
      const fs::path path = dir / ("d" + std::to_string((i + copy * 37) % kFolders)) /
                            ("p" + std::to_string(i) + (copy ? "-b.bin" : "-a.bin"));
      paths[2 * i + copy] = path.string();
      write_file(paths[2 * i + copy], sizes[i], head, body);
    }
  });
  for (size_t size : sizes) total_bytes += 2 * size;
  return paths;
}

// Every file read once with 1 MiB reads on 8 threads of its own; `lowered`: each thread first
// lowers itself to the priority that the hashing workers take.
void read_all(const std::vector<std::string>& paths, bool lowered) {
  std::atomic<size_t> next{0};
  auto work = [&] {
    if (lowered) priority::lower_this_thread(priority::Level::kUtility);
    const std::unique_ptr<char[]> buffer(new char[kPiece]);
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < paths.size();) {
      const int fd = ::open(paths[i].c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) std::abort();
      while (::read(fd, buffer.get(), kPiece) > 0) {
      }
      ::close(fd);
    }
  };
  std::vector<std::jthread> pool;
  for (int t = 0; t < 8; ++t) pool.emplace_back(work);
}

// Every file hashed, none failed.
bool hash_all(const std::vector<std::string>& paths) {
  const std::vector<dupes::HashAnswer> answers = dupes::hash_paths({.paths = paths});
  return std::all_of(answers.begin(), answers.end(), [](const dupes::HashAnswer& a) { return !a.hash.empty(); }) &&
         answers.size() == paths.size();
}

}  // namespace

int main() {
  uint64_t total = 0;
  Contender read8{"read8"}, read8u{"read8u"}, hash{"hash"}, jdupes{"jdupes"}, rdfind{"rdfind"};
  {
    const bench_files::BenchFolder dir("seekwell-hash-paths-bench");
    const std::string folder = dir.path().string();
    const std::vector<std::string> paths = make_files(dir.path(), total);
    read_all(paths, false);  // into the page cache
    std::printf("%zu files, %.2f GB, in %s\n", paths.size(), double(total) / 1e9, folder.c_str());
    for (int round = 0; round < kRounds; ++round) {
      read8.add(timing_of(true, [&] { return read_all(paths, false), true; }));
      read8u.add(timing_of(true, [&] { return read_all(paths, true), true; }));
      hash.add(timing_of(true, [&] { return hash_all(paths); }));
      jdupes.add(timing_of(false, [&] { return bench_files::run_program({"jdupes", "-r", folder}); }));
      rdfind.add(timing_of(false, [&] {
        return bench_files::run_program({"rdfind", "-dryrun", "true", "-makeresultsfile", "false", folder});
      }));
    }
  }
  if (jdupes.failed() || rdfind.failed() || hash.failed()) return 1;

  const double gb = double(total) / 1e9;
  std::printf("median of %d    wall        cpu\n", kRounds);
  for (const Contender* c : {&read8, &read8u, &hash, &jdupes, &rdfind})
    std::printf("%-8s %8.3f s %8.2f s  %6.2f GB/s\n", c->name, c->wall(), c->cpu(), gb / c->wall());
  const Contender& peer = jdupes.wall() < rdfind.wall() ? jdupes : rdfind;
  std::printf("hash / faster peer = %.2f wall, %.2f cpu (target <= 1)\n", hash.wall() / peer.wall(),
              hash.cpu() / peer.cpu());
  std::printf("hash / read8       = %.2f wall, %.2f cpu (target <= 1.3)\n", hash.wall() / read8.wall(),
              hash.cpu() / read8.cpu());
  std::printf("hash / read8u      = %.2f wall, %.2f cpu\n", hash.wall() / read8u.wall(), hash.cpu() / read8u.cpu());
  return 0;
}
