/*
 * Helpers shared by the live-update tests. Tree edits a real folder tree by relative path and
 * reports failed system calls as test failures. Mount holds a file system mounted for the life of
 * the object. scan builds a fresh index to compare a live one against. The comparisons turn each
 * index into sorted per-path lists of kind, sizes, times and folder aggregates, so row order plays
 * no part. Lines puts a collecting sink in place of the stderr_log one and restores the earlier
 * sink when destroyed.
 */
#include "live_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "core/walk/scan_driver.h"
#include "core/walk/scan_path.h"
#include "support/index_check.h"

namespace live_testing {

namespace fs = std::filesystem;

void Tree::mkdir(const std::string& rel) const { fs::create_directories(at(rel)); }

// Missing parent folders are made first, and O_TRUNC makes an existing file hold exactly `bytes`
// bytes; a failed ASSERT returns only from this function, not from the calling test.
void Tree::write(const std::string& rel, size_t bytes) const {
  const std::string path = at(rel);
  fs::create_directories(fs::path(path).parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  const std::string data(bytes, 'x');
  ASSERT_EQ(::write(fd, data.data(), data.size()), ssize_t(data.size()));
  ::close(fd);
}

void Tree::remove(const std::string& rel) const { fs::remove_all(at(rel)); }

void Tree::rename(const std::string& from, const std::string& to) const {
  ASSERT_EQ(::rename(at(from).c_str(), at(to).c_str()), 0) << from << " -> " << to;
}

void Tree::symlink(const std::string& target, const std::string& rel) const {
  ASSERT_EQ(::symlink(target.c_str(), at(rel).c_str()), 0) << rel;
}

// `mounted` records whether mount(2) returned 0; the type string is also passed as the source
// name.
Mount::Mount(const std::string& type, std::string at)
    : target(std::move(at)), mounted(::mount(type.c_str(), target.c_str(), type.c_str(), 0, nullptr) == 0) {}

// std::exchange clears `mounted` before detaching, so a later call or the destructor after an
// explicit unmount does nothing; MNT_DETACH unmounts even while the mount is still busy.
void Mount::unmount() {
  if (std::exchange(mounted, false)) ::umount2(target.c_str(), MNT_DETACH);
}

// A failed scan is recorded as a non-fatal failure and yields an empty index, so the caller's
// comparisons still run and show the differences.
mft::VolumeIndex scan(const std::string& root) {
  mft::ScanProgress progress;
  auto result = mft::scan_path(root, progress);
  EXPECT_TRUE(std::holds_alternative<mft::VolumeIndex>(result)) << "scan of " << root << " failed";
  return std::holds_alternative<mft::VolumeIndex>(result) ? std::get<mft::VolumeIndex>(std::move(result))
                                                          : mft::VolumeIndex{};
}

// Runs the scan through walk::run_scan with the given reader, its messages going to stderr;
// failure is handled as in the overload above.
mft::VolumeIndex scan(const std::string& root, const walk::FolderReader& reader) {
  mft::ScanProgress progress;
  auto result = walk::run_scan(root, progress, reader, stderr);
  EXPECT_TRUE(std::holds_alternative<mft::VolumeIndex>(result)) << "scan of " << root << " failed";
  return std::holds_alternative<mft::VolumeIndex>(result) ? std::get<mft::VolumeIndex>(std::move(result))
                                                          : mft::VolumeIndex{};
}

namespace {

// Names that are not UTF-8 are spelled lossily, so one path may stand for several entries: each
// path maps to the sorted values of all of them.
template <typename Value>
using ByPath = std::map<std::string, std::vector<Value>>;

// Sorting each path's values makes the comparison independent of row order when several entries
// share one lossy path.
template <typename Value>
ByPath<Value> sorted(ByPath<Value> by_path) {
  for (auto& [path, values] : by_path) std::sort(values.begin(), values.end());
  return by_path;
}

// Deleted rows are skipped, so rows left deleted by live edits do not count; the tuples compare by
// kind, then size, then allocated size.
ByPath<std::tuple<bool, uint64_t, uint64_t>> content_of(const mft::VolumeIndex& ix) {  // kind, size, alloc
  ByPath<std::tuple<bool, uint64_t, uint64_t>> out;
  for (uint32_t row = 0; row < ix.rows.size(); ++row) {
    const mft::Entry& e = ix.rows[row];
    if (!e.deleted) out[ix.full_path(row)].emplace_back(e.is_dir, e.size, e.alloc);
  }
  return sorted(std::move(out));
}

ByPath<int64_t> times_of(const mft::VolumeIndex& ix) {
  ByPath<int64_t> out;
  for (uint32_t row = 0; row < ix.rows.size(); ++row)
    if (!ix.rows[row].deleted) out[ix.full_path(row)].push_back(ix.rows[row].mtime);
  return sorted(std::move(out));
}

// The root has no row of its own, so its aggregate is added under ix.root from kRootFrn; a folder
// absent from dir_sizes counts as 0, so an absent entry and a stored zero compare equal.
ByPath<uint64_t> aggregates_of(const mft::VolumeIndex& ix) {
  ByPath<uint64_t> out;
  auto value = [&](uint64_t frn) {
    const uint64_t* v = ix.dir_sizes.find(frn);
    return v ? *v : 0;
  };
  out[ix.root].push_back(value(mft::kRootFrn));
  for (uint32_t row = 0; row < ix.rows.size(); ++row) {
    const mft::Entry& e = ix.rows[row];
    if (!e.deleted && e.is_dir) out[ix.full_path(row)].push_back(value(e.frn));
  }
  return sorted(std::move(out));
}

}  // namespace

// Makes the same comparisons as expect_same_content without the invariant check, returning a
// verdict instead of recording failures; && stops at the first difference.
bool same_content(const mft::VolumeIndex& live, const mft::VolumeIndex& expected) {
  return content_of(live) == content_of(expected) && live.files == expected.files && live.dirs == expected.dirs &&
         live.total_bytes == expected.total_bytes && aggregates_of(live) == aggregates_of(expected);
}

// Each part is its own EXPECT, so one mismatch does not hide others; the invariants are checked on
// the live index only.
void expect_same_content(const mft::VolumeIndex& live, const mft::VolumeIndex& expected) {
  testing_support::expect_index_invariants(live);
  EXPECT_EQ(content_of(live), content_of(expected));
  EXPECT_EQ(live.files, expected.files);
  EXPECT_EQ(live.dirs, expected.dirs);
  EXPECT_EQ(live.total_bytes, expected.total_bytes);
  EXPECT_EQ(aggregates_of(live), aggregates_of(expected));
}

bool same_times(const mft::VolumeIndex& live, const mft::VolumeIndex& expected) {
  return times_of(live) == times_of(expected);
}

void expect_same_times(const mft::VolumeIndex& live, const mft::VolumeIndex& expected) {
  EXPECT_EQ(times_of(live), times_of(expected));
}

Lines::Lines() {
  // The earlier sink is kept so the destructor can restore it; the mutex guards lines_, as the
  // accessors read it under the same lock.
  previous_ = stderr_log::set_sink([this](std::string_view line) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  });
}

Lines::~Lines() { stderr_log::set_sink(previous_); }

// Returns a copy taken under the lock rather than a reference to lines_.
std::vector<std::string> Lines::all() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

size_t Lines::count(const std::string& text) const {
  std::lock_guard lock(mutex_);
  return size_t(std::count(lines_.begin(), lines_.end(), text));
}

size_t Lines::count_prefix(const std::string& prefix) const {
  std::lock_guard lock(mutex_);
  return size_t(
      std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
}

// The static TempDir is made on the first call only, so every later call points at the same
// folder; setenv with 1 replaces any XDG_DATA_HOME already set.
void use_private_settings() {
  static const TempDir home;  // lives as long as the process and goes with it
  setenv("XDG_DATA_HOME", home.path().c_str(), 1);
}

}  // namespace live_testing
