/*
 * Hashes paths in parallel ahead of time and records each file's stat alongside its hash. hash_now
 * reuses a recorded hash only when the open file's device, inode, size, modification and change
 * times all match the recorded ones; otherwise it hashes the open descriptor again.
 */
#include "features/files/content_memo.h"

#include <time.h>

#include <optional>

#include "core/util/parallel_for.h"

namespace files {

namespace {

constexpr unsigned kMaxThreads = 8;
// 50 ms in nanoseconds.
constexpr int64_t kTimestampMarginNs = 50'000'000;  // well over a kernel tick

int64_t ns_of(const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

int64_t now_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return ns_of(t);
}

bool same_file_unchanged(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         ns_of(a.st_mtim) == ns_of(b.st_mtim) && ns_of(a.st_ctim) == ns_of(b.st_ctim);
}

struct ReadAhead {
  std::optional<struct stat> seen;
  std::string hash;
};

// One path read ahead: kept only when its change time lay clearly before the read and the file
// did not change while it was read.
ReadAhead read_one(const std::string& path) {
  const LinkFreeFile file = open_link_free(path);
  if (file.fault != WalkFault::kNone || !S_ISREG(file.status.st_mode)) return {};
  const int64_t began = now_ns();
  // A change time within the margin of the read's start is too close to prove nothing changed
  // later; for example, a ctime of 10.00 s and a start of 10.03 s give 10.05 ≥ 10.03, so the file
  // is not kept.
  if (ns_of(file.status.st_ctim) + kTimestampMarginNs >= began) return {};
  const analysis::HashOutcome hashed = analysis::hash_open_file(file.fd.get());
  struct stat after {};
  // The stat after hashing must equal the one taken at open, so a write during the read drops the
  // entry.
  if (!hashed.ok || ::fstat(file.fd.get(), &after) != 0 || !same_file_unchanged(file.status, after)) return {};
  return {file.status, hashed.text};
}

}  // namespace

void ContentMemo::read_ahead(const std::vector<std::string>& paths, unsigned threads) {
  std::vector<ReadAhead> read(paths.size());
  // A threads value of 0 asks worker_count for at most 8.
  util::parallel_for(paths.size(), threads ? threads : util::worker_count(kMaxThreads),
                     [&](size_t i) { read[i] = read_one(paths[i]); });
  // Results enter the map on the calling thread after the parallel loop, so the map is never
  // written from two threads; a path read twice keeps its later entry.
  for (size_t i = 0; i < paths.size(); ++i)
    if (read[i].seen) by_path_.insert_or_assign(paths[i], Entry{*read[i].seen, std::move(read[i].hash)});
}

analysis::HashOutcome ContentMemo::hash_now(const LinkFreeFile& file) const {
  const auto it = by_path_.find(file.path);
  // The recorded stat is compared with the stat of the file open now, which was walked again from
  // the same path.
  if (it != by_path_.end() && same_file_unchanged(it->second.seen, file.status)) return {true, it->second.hash};
  return analysis::hash_open_file(file.fd.get());
}

}  // namespace files
