// make_tree DIR ENTRIES [SEED]: writes a deterministic folder tree of exactly ENTRIES files and
// folders below DIR, for the scan benchmark.
//
// The shape is the synthetic index of the in-process benchmarks (a user's disk: a dozen files and
// a few subfolders per folder, depths up to 14, real-world names, some non-ASCII), so the walk is
// measured on the same trees the index is. Files are sparse: each gets its logical size through
// ftruncate and no data blocks, so a million files cost inodes and folder blocks but no data. The
// same ENTRIES and SEED always give the same tree. Names that repeat inside one folder get a
// " (2)", " (3)" ... suffix, as a file manager would.
//
// DIR must not exist yet. Files are created by several threads, folders first by one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "synthetic_index.h"

namespace {

struct Node {
  std::string path;
  uint64_t size;
  int64_t mtime_ms;
  bool is_dir;
};

// One path per raw row, in frn order: a row's parent always precedes it.
std::vector<Node> plan(const std::string& dir, size_t entries, uint64_t seed) {
  const mft::RawMap raw = bench::make_synthetic_raw(entries, seed);
  std::vector<Node> nodes;
  nodes.reserve(raw.size());
  std::unordered_set<std::string> taken;  // "parent frn/name"
  for (const mft::Entry& e : raw.rows()) {
    const std::string& parent = e.parent == mft::kRootFrn ? dir : nodes[e.parent - mft::kFirstScanFrn].path;
    const std::string base(raw.name(e));
    std::string name = base;
    for (int copy = 2; !taken.insert(std::to_string(e.parent) + "/" + name).second; ++copy)
      name = base + " (" + std::to_string(copy) + ")";
    nodes.push_back({parent + "/" + name, e.size, e.mtime, e.is_dir});
  }
  return nodes;
}

bool make_file(const Node& n) {
  const int fd = ::open(n.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const timespec times[2] = {{0, UTIME_OMIT}, {n.mtime_ms / 1000, (n.mtime_ms % 1000) * 1'000'000}};
  const bool ok = ::ftruncate(fd, off_t(n.size)) == 0 && ::futimens(fd, times) == 0;
  return ::close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DIR ENTRIES [SEED]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const size_t entries = std::strtoull(argv[2], nullptr, 10);
  const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
  if (::mkdir(dir.c_str(), 0755) != 0) {
    std::fprintf(stderr, "make_tree: cannot create %s: %s\n", dir.c_str(), std::strerror(errno));
    return 1;
  }
  const std::vector<Node> nodes = plan(dir, entries, seed);
  for (const Node& n : nodes) {
    if (n.is_dir && ::mkdir(n.path.c_str(), 0755) != 0) {
      std::fprintf(stderr, "make_tree: mkdir %s: %s\n", n.path.c_str(), std::strerror(errno));
      return 1;
    }
  }
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t) {
    threads.emplace_back([&] {
      for (size_t i; (i = next.fetch_add(1)) < nodes.size();)
        if (!nodes[i].is_dir && !make_file(nodes[i])) failed = true;
    });
  }
  for (std::thread& t : threads) t.join();
  if (failed) {
    std::fprintf(stderr, "make_tree: some files could not be created below %s\n", dir.c_str());
    return 1;
  }
  size_t dirs = 0;
  for (const Node& n : nodes) dirs += n.is_dir;
  std::printf("%zu entries (%zu files, %zu folders) below %s\n", nodes.size(), nodes.size() - dirs, dirs, dir.c_str());
  return 0;
}
