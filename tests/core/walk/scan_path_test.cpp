// Scans of real folders, checked against an independent listing of the same tree.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <cerrno>
#include <climits>
#include <string>
#include <utility>
#include <vector>
#include <set>
#include <unordered_set>

#include "core/walk/bulk_reader.h"
#include "core/walk/entry_values.h"
#include "core/walk/listing_reader.h"
#include "core/walk/scan_driver.h"
#include "core/walk/scan_path.h"
#include "core/walk/walk_portable.h"
#include "support/index_check.h"
#include "support/temp_dir.h"
#include "walk_fixture.h"

namespace {

using walk_testing::CapturedReport;
using walk_testing::disk_listing;
using walk_testing::expect_same_listing;
using walk_testing::index_listing;

const walk_portable::ListingReader kListing;
const walk_mac::BulkReader kBulk(kListing);

using Scanned = std::variant<mft::VolumeIndex, mft::ScanError>;

Scanned scan_with(const std::string& path, const walk::FolderReader& reader, std::string* report = nullptr) {
  CapturedReport captured;
  mft::ScanProgress progress;
  Scanned result = walk::run_scan(path, progress, reader, captured.file());
  if (report) *report = captured.text();
  return result;
}

const mft::VolumeIndex& index_of(const Scanned& s) {
  if (const auto* e = std::get_if<mft::ScanError>(&s)) ADD_FAILURE() << "scan failed: " << e->message;
  return std::get<mft::VolumeIndex>(s);
}

std::string error_of(const Scanned& s) {
  const auto* e = std::get_if<mft::ScanError>(&s);
  return e ? e->message : "(no error)";
}

// File numbers from 100, unique, every parent the root or a folder row of the index.
void expect_numbering(const mft::VolumeIndex& ix) {
  std::unordered_set<uint64_t> frns, folders;
  uint64_t smallest = UINT64_MAX;
  for (const mft::Entry& e : ix.rows) {
    smallest = std::min(smallest, e.frn);
    EXPECT_TRUE(frns.insert(e.frn).second) << "frn " << e.frn << " twice";
    if (e.is_dir) folders.insert(e.frn);
  }
  if (!ix.rows.empty()) {
    EXPECT_EQ(smallest, uint64_t{100});
  }
  for (const mft::Entry& e : ix.rows)
    EXPECT_TRUE(e.parent == mft::kRootFrn || folders.count(e.parent)) << "row " << e.frn << " parent " << e.parent;
}

enum class Walker { kBulk, kPortable };

class BothWalkers : public ::testing::TestWithParam<Walker> {
 protected:
  Scanned scan(const std::string& path, mft::ScanProgress& progress) {
    return GetParam() == Walker::kBulk ? mft::scan_path(path, progress) : walk_portable::scan_path(path, progress);
  }
  Scanned scan(const std::string& path) {
    mft::ScanProgress progress;
    return scan(path, progress);
  }
  walk_testing::Listing expected(const std::string& root) {
    walk_testing::Listing listing = disk_listing(root);
    return GetParam() == Walker::kBulk ? listing : walk_testing::without_times_before_1970(listing);
  }
};

INSTANTIATE_TEST_SUITE_P(Walkers, BothWalkers, ::testing::Values(Walker::kBulk, Walker::kPortable),
                         [](const auto& info) { return info.param == Walker::kBulk ? "Bulk" : "Portable"; });

TEST_P(BothWalkers, IndexesEveryEntryAsAnIndependentListingSeesIt) {
  TempDir dir;
  walk_testing::make_fixture(dir.path());
  mft::ScanProgress progress;
  const Scanned scanned = scan(dir.path() + "/", progress);
  const mft::VolumeIndex& ix = index_of(scanned);

  EXPECT_EQ(ix.root, dir.path());
  EXPECT_EQ(ix.method, "WALK");
  EXPECT_FALSE(ix.journal.has_value());
  EXPECT_FALSE(ix.restored);
  const walk_testing::Listing want = expected(dir.path());
  expect_same_listing(index_listing(ix), want);
  EXPECT_EQ(ix.files + ix.dirs, want.size());
  EXPECT_EQ(progress.entries.load(), want.size());
  EXPECT_EQ(progress.phase.load(), mft::ScanProgress::kPhaseBuilding);
  EXPECT_EQ(progress.pct.load(), mft::ScanProgress::kNoEstimate);
  expect_numbering(ix);
  testing_support::expect_index_invariants(ix);
}

TEST_P(BothWalkers, KeepsTheRowValuesTheirReadGives) {
  TempDir dir;
  walk_testing::make_fixture(dir.path());
  const walk_testing::Listing rows = index_listing(index_of(scan(dir.path())));
  // Links are file rows of their own size, never followed; a name that is not UTF-8 is stored
  // lossily and its folder is still entered.
  EXPECT_FALSE(rows.at("link-to-dir").is_dir);
  EXPECT_EQ(rows.at("link-to-dir").size, 1u);
  EXPECT_EQ(rows.count("link-to-dir/x.txt"), 0u);
  EXPECT_EQ(rows.at("dangling").size, 7u);
  EXPECT_FALSE(rows.at("pipe").is_dir);
  EXPECT_EQ(rows.at("bad\xEF\xBF\xBD/inner.txt").size, 10u);
  EXPECT_EQ(rows.at("caf\xEF\xBF\xBD.txt").size, 3u);
  EXPECT_EQ(rows.at("a/b").size, 0u);
  EXPECT_EQ(rows.at("old.txt").mtime, GetParam() == Walker::kBulk ? walk_testing::kOldMtimeMs : 0);
  size_t many = 0;
  for (const auto& [path, row] : rows) many += path.starts_with("many/");
  EXPECT_EQ(many, 2500u);
}

// Removes everything below an open folder through descriptors, for trees deeper than PATH_MAX.
void remove_below(int fd) {
  DIR* dir = ::fdopendir(::dup(fd));
  while (const dirent* e = ::readdir(dir)) {
    if (walk::is_dot_or_dot_dot(e->d_name)) continue;
    if (e->d_type == DT_DIR) {
      const int sub = ::openat(fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      remove_below(sub);
      ::close(sub);
    }
    ::unlinkat(fd, e->d_name, e->d_type == DT_DIR ? AT_REMOVEDIR : 0);
  }
  ::closedir(dir);
}

// Subfolders open relative to their parent, so a path longer than PATH_MAX is no limit.
TEST_P(BothWalkers, WalksBelowPathMax) {
  TempDir dir;
  const std::string name(200, 'd');
  constexpr int kDepth = 30;  // 30 * 201 bytes: past PATH_MAX
  int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < kDepth; ++i) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  ::close(::openat(fd, "leaf.txt", O_WRONLY | O_CREAT, 0644));
  ::close(fd);

  const Scanned scanned = scan(dir.path());
  const int top = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  remove_below(top);
  ::close(top);
  const mft::VolumeIndex& ix = index_of(scanned);
  EXPECT_EQ(ix.dirs, uint64_t(kDepth));
  ASSERT_EQ(ix.files, 1u);
  for (uint32_t row = 0; row < ix.rows.size(); ++row) {
    if (!ix.rows[row].is_dir) {
      EXPECT_GT(ix.full_path(row).size(), size_t(PATH_MAX));
    }
  }
}

// With few folders held, a wide tree below a path past PATH_MAX opens its folders piece by piece.
TEST(Walkers, WideTreeBelowPathMaxWithFewHeldFolders) {
  TempDir dir;
  const std::string name(200, 'd');
  constexpr int kDepth = 30;  // 30 * 201 bytes: past PATH_MAX
  constexpr int kWide = 20, kSub = 3;
  int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < kDepth; ++i) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  for (int i = 0; i < kWide; ++i) {
    const std::string wide = "w" + std::to_string(i);
    ASSERT_EQ(::mkdirat(fd, wide.c_str(), 0755), 0);
    const int w = ::openat(fd, wide.c_str(), O_RDONLY | O_DIRECTORY);
    for (int j = 0; j < kSub; ++j) {
      const std::string sub = "s" + std::to_string(j);
      ASSERT_EQ(::mkdirat(w, sub.c_str(), 0755), 0);
      const int s = ::openat(w, sub.c_str(), O_RDONLY | O_DIRECTORY);
      ::close(::openat(s, "f.txt", O_WRONLY | O_CREAT, 0644));
      ::close(s);
    }
    ::close(w);
  }
  ::close(fd);
  struct stat st;
  ASSERT_EQ(::stat(dir.path().c_str(), &st), 0);

  std::vector<std::pair<uint64_t, uint64_t>> seen;  // (rows, skipped) per run
  for (const walk::FolderReader* reader : {static_cast<const walk::FolderReader*>(&kBulk),
                                           static_cast<const walk::FolderReader*>(&kListing)}) {
    for (size_t limit : {size_t{0}, size_t{2}}) {
      mft::ScanProgress progress;
      const walk::WalkedRows walked =
          walk::walk_rows(dir.path(), walk::device_id(major(st.st_dev), minor(st.st_dev)), progress, *reader, limit);
      seen.emplace_back(walked.rows.size(), walked.skipped);
      EXPECT_FALSE(walked.too_many);
    }
  }
  const int top = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  remove_below(top);
  ::close(top);
  for (const auto& [rows, skipped] : seen) {
    EXPECT_EQ(rows, uint64_t(kDepth + kWide + 2 * kWide * kSub));
    EXPECT_EQ(skipped, 0u);
  }
}

TEST_P(BothWalkers, BadRootsGiveTheirMessages) {
  TempDir dir;
  walk_testing::write_file(dir.sub("file.txt"), 4);
  ASSERT_EQ(::mkdir(dir.sub("empty").c_str(), 0755), 0);
  const std::pair<std::string, std::string> cases[] = {
      {"", "empty path"},
      {" \t ", "empty path"},
      {"\\\\", "cannot access \\\\ (No such file or directory)"},  // "\" is a byte of a name
      {dir.sub("missing"), "cannot access " + dir.sub("missing") + " (No such file or directory)"},
      {dir.sub("file.txt/x"), "cannot access " + dir.sub("file.txt/x") + " (Not a directory)"},
      {dir.sub("file.txt"), dir.sub("file.txt") + " is not a directory"},
      {dir.sub("empty") + "//", "walk of " + dir.sub("empty") + " found nothing (empty or access denied)"},
  };
  for (const auto& [path, message] : cases) EXPECT_EQ(error_of(scan(path)), message) << path;
}

TEST(WalkerAgreement, SameRowsSaveTimesBefore1970) {
  TempDir dir;
  walk_testing::make_fixture(dir.path());
  mft::ScanProgress bulk_progress, portable_progress;
  const Scanned bulk = mft::scan_path(dir.path(), bulk_progress);
  const Scanned portable = walk_portable::scan_path(dir.path(), portable_progress);
  const walk_testing::Listing bulk_rows = index_listing(index_of(bulk));
  EXPECT_EQ(bulk_rows.at("old.txt").mtime, walk_testing::kOldMtimeMs);
  expect_same_listing(index_listing(index_of(portable)), walk_testing::without_times_before_1970(bulk_rows));
}

// The bulk read does not open a link, so the linked root itself is read by the listing (its
// file from before 1970 then has the time 0), and everything below it in bulk.
TEST_P(BothWalkers, RootGivenAsLinkIsWalkedThroughIt) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.sub("real").c_str(), 0755), 0);
  walk_testing::make_fixture(dir.sub("real"));
  ASSERT_EQ(::symlink("real", dir.sub("link").c_str()), 0);
  const Scanned scanned = scan(dir.sub("link"));
  const mft::VolumeIndex& ix = index_of(scanned);
  EXPECT_EQ(ix.root, dir.sub("link"));
  expect_same_listing(index_listing(ix), walk_testing::without_times_before_1970(disk_listing(dir.sub("real"))));
}

TEST(BulkWalker, ReadsALinkedRootThroughTheListingAndItsSubfoldersInBulk) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.sub("real").c_str(), 0755), 0);
  walk_testing::make_fixture(dir.sub("real"));
  ASSERT_EQ(::rename(dir.sub("real/old.txt").c_str(), dir.sub("real/a/old.txt").c_str()), 0);
  ASSERT_EQ(::symlink("real", dir.sub("link").c_str()), 0);
  const walk_testing::RecordingReader fallback(kListing);
  const walk_mac::BulkReader bulk(fallback);
  const Scanned scanned = scan_with(dir.sub("link"), bulk);
  EXPECT_EQ(fallback.paths(), std::vector<std::string>{dir.sub("link")});
  expect_same_listing(index_listing(index_of(scanned)), disk_listing(dir.sub("real")));
}

TEST(BulkWalker, UnreadableSubfolderIsCountedAndTheRestIndexed) {
  TempDir dir;
  walk_testing::make_fixture(dir.path());
  const walk_testing::DenyingReader reader(kBulk, {dir.sub("a/b"), dir.sub("empty")});
  std::string report;
  const Scanned scanned = scan_with(dir.path(), reader, &report);
  EXPECT_EQ(report, "[" + dir.path() + "] walk: 2 director(ies) skipped (access denied)\n");

  walk_testing::Listing want = disk_listing(dir.path());
  std::erase_if(want, [](const auto& kv) { return kv.first.starts_with("a/b/"); });
  expect_same_listing(index_listing(index_of(scanned)), want);
  EXPECT_TRUE(want.at("a/b").is_dir);
}

// Fails its first reads of each folder it is given as a process out of descriptors would.
class OutOfDescriptorsReader final : public walk::FolderReader {
 public:
  OutOfDescriptorsReader(const walk::FolderReader& inner, std::set<std::string> busy) : inner_(inner), busy_(std::move(busy)) {}
  std::optional<walk::OpenFolder> read(const walk::FolderRef& folder, walk::FolderListing& out) const override {
    {
      std::lock_guard lock(mutex_);
      if (busy_.count(std::string(folder.path)) && failures_[std::string(folder.path)]++ < 3) {
        errno = EMFILE;
        return std::nullopt;
      }
    }
    return inner_.read(folder, out);
  }

 private:
  const walk::FolderReader& inner_;
  std::set<std::string> busy_;
  mutable std::mutex mutex_;
  mutable std::map<std::string, int> failures_;
};

TEST(BulkWalker, FolderOutOfDescriptorsIsRetriedNotSkipped) {
  TempDir dir;
  walk_testing::make_fixture(dir.path());
  const OutOfDescriptorsReader reader(kBulk, {dir.sub("a/b"), dir.sub("a")});
  std::string report;
  const Scanned scanned = scan_with(dir.path(), reader, &report);
  EXPECT_EQ(report, "");
  expect_same_listing(index_listing(index_of(scanned)), disk_listing(dir.path()));
}

TEST(BulkWalker, UnreadableRootIsReportedThenFindsNothing) {
  TempDir dir;
  walk_testing::make_fixture(dir.path());
  const walk_testing::DenyingReader reader(kBulk, {dir.path()});
  std::string report;
  EXPECT_EQ(error_of(scan_with(dir.path(), reader, &report)),
            "walk of " + dir.path() + " found nothing (empty or access denied)");
  EXPECT_EQ(report, "[" + dir.path() + "] walk: 1 director(ies) skipped (access denied)\n");
}

TEST(BulkWalker, ListsSystemAreasUnderTheRootWithoutEnteringThem) {
  struct stat root;
  ASSERT_EQ(::stat("/", &root), 0);
  std::map<std::string, std::vector<std::pair<std::string, bool>>> tree = {{"/", {}}};
  for (const char* top : {"dev", "proc", "sys", "run", "media", "mnt", "home", "srv", "devices"}) {
    tree["/"].emplace_back(top, true);
    tree[std::string("/") + top] = {{"inside", false}};
  }
  const walk_testing::FakeTreeReader reader(tree, walk::device_id(major(root.st_dev), minor(root.st_dev)));
  const walk_testing::Listing rows = index_listing(index_of(scan_with("/", reader)));
  for (const char* area : {"dev", "proc", "sys", "run", "media", "mnt"}) {
    EXPECT_TRUE(rows.at(area).is_dir) << area;
    EXPECT_EQ(rows.count(std::string(area) + "/inside"), 0u) << area;
  }
  for (const char* entered : {"home", "srv", "devices"}) EXPECT_EQ(rows.count(std::string(entered) + "/inside"), 1u);
}

TEST(BulkWalker, RootThatIsASystemAreaIsWalked) {
  struct stat root;
  ASSERT_EQ(::stat("/proc", &root), 0);
  const walk_testing::FakeTreeReader reader({{"/proc", {{"1", true}}}, {"/proc/1", {{"status", false}}}},
                                            walk::device_id(major(root.st_dev), minor(root.st_dev)));
  const walk_testing::Listing rows = index_listing(index_of(scan_with("/proc", reader)));
  EXPECT_EQ(rows.count("1/status"), 1u);
}

// A mount of a pseudo file system anywhere in the tree is listed and not entered; a memory file
// system with user files is entered. Mounting needs privileges the test may lack.
TEST(BulkWalker, PseudoFileSystemMountIsNotEntered) {
  TempDir dir;
  for (const char* d : {"proc", "tmp"}) ASSERT_EQ(::mkdir(dir.sub(d).c_str(), 0755), 0);
  if (::mount("proc", dir.sub("proc").c_str(), "proc", 0, nullptr) != 0) GTEST_SKIP() << "cannot mount here";
  const bool tmpfs = ::mount("tmpfs", dir.sub("tmp").c_str(), "tmpfs", 0, nullptr) == 0;
  if (tmpfs) walk_testing::write_file(dir.sub("tmp/kept.txt"), 1);
  const Scanned scanned = scan_with(dir.path(), kBulk);
  ::umount2(dir.sub("proc").c_str(), MNT_DETACH);
  if (tmpfs) ::umount2(dir.sub("tmp").c_str(), MNT_DETACH);

  const walk_testing::Listing rows = index_listing(index_of(scanned));
  EXPECT_TRUE(rows.at("proc").is_dir);
  for (const auto& [path, row] : rows) EXPECT_FALSE(path.starts_with("proc/")) << path;
  if (tmpfs) {
    EXPECT_EQ(rows.count("tmp/kept.txt"), 1u);
  }
}

}  // namespace
