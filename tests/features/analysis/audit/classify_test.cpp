// Classification of one audited file against a fake disk: hashes, identities, online-only
// files and sizes on disk are all given by the test.
#include "features/analysis/audit/classify.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <filesystem>
#include <map>
#include <set>

namespace audit {
namespace {

// A stop flag that is never raised, so no read in these tests is asked to stop.
const std::atomic<bool> kNever{false};

// Each field answers one function of the FileProbe built below. The lambdas capture this, so a
// FakeDisk must outlive every probe and memo made from it.
struct FakeDisk {
  std::map<std::string, std::string> hashes = {};    // path -> hash; a path not here fails to read
  std::map<std::string, uint64_t> inodes = {};       // path -> inode; a path not here has none
  std::set<std::string> online_only = {};
  std::map<std::string, uint64_t> sizes = {};        // size on disk of the empty-in-index files
  std::set<std::string> inside = {};                 // candidates that lie in the audited folder on disk
  // Mutable so that the const probe's read can count calls per path; tests check these counts to
  // prove which files were read.
  mutable std::map<std::string, int> reads = {};

  FileProbe probe() const {
    FileProbe p;
    p.identity = [this](const std::string& path) -> std::optional<analysis::FileKey> {
      const auto found = inodes.find(path);
      if (found == inodes.end()) return std::nullopt;
      // Every identity is on device 1, so two paths count as one file exactly when their inode
      // entries are equal, as in the hard-link row.
      return analysis::FileKey{1, ino_t(found->second)};
    };
    // Read carries its own copy of identity, so a successful read returns the hash together with
    // the file key. The ReadOf and stop arguments are ignored.
    p.read = [this, identity = p.identity](const std::string& path, ReadOf, const std::atomic<bool>&) {
      ++reads[path];
      const auto found = hashes.find(path);
      // A path with no hash gives a failed read with a message and no identity, standing for an
      // unreadable file.
      if (found == hashes.end()) return Probed{{false, "access denied — try running as administrator"}, std::nullopt};
      return Probed{{true, found->second}, identity(path).file};
    };
    p.online_only = [this](const std::string& path) { return online_only.contains(path); };
    // Any path listed in inside may not stay as a copy, since it lies in the audited folder on
    // disk and would go with it.
    p.can_stay = [this](const std::string& path, const analysis::FileKey&) { return !inside.contains(path); };
    // No size means the file is gone from disk; the empty-in-index rows use this to tell "still
    // empty", "grown" and "gone" apart.
    p.disk_size = [this](const std::string& path) -> std::optional<uint64_t> {
      const auto found = sizes.find(path);
      if (found == sizes.end()) return std::nullopt;
      return found->second;
    };
    return p;
  }
};

// One row of the rule table: the indexed size of /a/f, its candidates, the disk, and the expected
// verdict, safe size and named copy.
struct Case {
  const char* what;
  uint64_t size;
  std::vector<std::string> candidates;
  FakeDisk disk;
  Verdict verdict;
  uint64_t safe_size;
  std::string copy = {};  // the candidate named as the one that stood for a safe file
};

// The audited file is /a/f; candidates live under /b.
const std::vector<Case>& cases() {
  // Rows are independent; each gets a fresh disk, memo and candidate map in the test below.
  static const std::vector<Case> table = {
      {"empty here and on disk", 0, {}, {.sizes = {{"/a/f", 0}}}, Verdict::kCovered, 0},
      {"empty in the index but gone from disk", 0, {}, {}, Verdict::kLost, 0},
      {"empty in the index, grown since, no copy", 0, {}, {.sizes = {{"/a/f", 9}}}, Verdict::kUnique, 0},
      {"online-only with a readable copy", 9, {"/b/1"},
       {.hashes = {{"/b/1", "x"}}, .inodes = {{"/a/f", 1}, {"/b/1", 2}}, .online_only = {"/a/f"}},
       Verdict::kDamagedCovered, 9, "/b/1"},
      {"online-only, no copy", 9, {}, {.online_only = {"/a/f"}}, Verdict::kLost, 0},
      {"online-only, its copy unreadable", 9, {"/b/1"},
       {.inodes = {{"/a/f", 1}, {"/b/1", 2}}, .online_only = {"/a/f"}}, Verdict::kLost, 0},
      {"no candidate", 9, {}, {.hashes = {{"/a/f", "x"}}}, Verdict::kUnique, 0},
      {"unreadable here, readable copy", 9, {"/b/1"},
       {.hashes = {{"/b/1", "x"}}, .inodes = {{"/a/f", 1}, {"/b/1", 2}}}, Verdict::kLost, 0},
      {"identical copy", 9, {"/b/1"},
       {.hashes = {{"/a/f", "x"}, {"/b/1", "x"}}, .inodes = {{"/a/f", 1}, {"/b/1", 2}}}, Verdict::kCovered, 9, "/b/1"},
      {"first differs, second identical", 9, {"/b/1", "/b/2"},
       {.hashes = {{"/a/f", "x"}, {"/b/1", "y"}, {"/b/2", "x"}}, .inodes = {{"/a/f", 1}, {"/b/1", 2}, {"/b/2", 3}}},
       Verdict::kCovered, 9, "/b/2"},
      {"only candidate unreadable", 9, {"/b/1"},
       {.hashes = {{"/a/f", "x"}}, .inodes = {{"/a/f", 1}, {"/b/1", 2}}}, Verdict::kMismatched, 0},
      {"different content", 9, {"/b/1"},
       {.hashes = {{"/a/f", "x"}, {"/b/1", "y"}}, .inodes = {{"/a/f", 1}, {"/b/1", 2}}}, Verdict::kMismatched, 0},
      {"same device and inode (hard link, bind mount, link)", 9, {"/b/1"},
       {.hashes = {{"/a/f", "x"}, {"/b/1", "x"}}, .inodes = {{"/a/f", 1}, {"/b/1", 1}}}, Verdict::kMismatched, 0},
      {"identical copy inside the folder on disk (a bind mount or a link on its way)", 9, {"/b/1", "/b/2"},
       {.hashes = {{"/a/f", "x"}, {"/b/1", "x"}, {"/b/2", "y"}},
        .inodes = {{"/a/f", 1}, {"/b/1", 2}, {"/b/2", 3}},
        .inside = {"/b/1"}},
       Verdict::kMismatched, 0},
      {"candidate without identity", 9, {"/b/1"},
       {.hashes = {{"/a/f", "x"}, {"/b/1", "x"}}, .inodes = {{"/a/f", 1}}}, Verdict::kMismatched, 0},
      {"online-only, its only readable copy inside the folder on disk", 9, {"/b/1"},
       {.hashes = {{"/b/1", "x"}}, .inodes = {{"/a/f", 1}, {"/b/1", 2}}, .online_only = {"/a/f"}, .inside = {"/b/1"}},
       Verdict::kLost, 0},
      {"online-only, its only readable copy is itself", 9, {"/b/1"},
       {.hashes = {{"/b/1", "x"}}, .inodes = {{"/a/f", 1}, {"/b/1", 1}}, .online_only = {"/a/f"}}, Verdict::kLost, 0},
  };
  return table;
}

TEST(AuditClassify, FollowsTheRulesInOrder) {
  for (const Case& c : cases()) {
    CandidateMap candidates;
    // Only rows without candidates have size 0, so the fallback key of 9 is never inserted into
    // the map.
    const uint64_t key_size = c.size ? c.size : 9;
    if (!c.candidates.empty()) candidates[{"f", key_size}] = c.candidates;
    const FileProbe probe = c.disk.probe();
    // A new memo per row keeps hashes read for one row from deciding another.
    HashMemo memo(probe, kNever, candidates);
    // The item is path, name and indexed size, and its name matches the candidate key "f".
    const Classified got = classify({"/a/f", "f", c.size}, memo, probe);
    EXPECT_EQ(got.verdict, c.verdict) << c.what;
    EXPECT_EQ(got.size, c.safe_size) << c.what;
    EXPECT_EQ(got.copy, c.copy) << c.what;
  }
}

// Size 0 with 0 on disk is covered, and size 5 with no candidates is unique. Neither needs a hash,
// so both calls must leave reads empty even though /a/f is readable.
TEST(AuditClassify, NothingIsReadWhereTheOutcomeIsFixed) {
  FakeDisk disk{.hashes = {{"/a/f", "x"}}, .sizes = {{"/a/f", 0}}};
  const FileProbe probe = disk.probe();
  const CandidateMap none;
  HashMemo memo(probe, kNever, none);
  classify({"/a/f", "f", 0}, memo, probe);
  classify({"/a/f", "f", 5}, memo, probe);
  EXPECT_TRUE(disk.reads.empty());
}

// A hundred audited files share one candidate. Their inodes (100 to 199) never equal the
// candidate's 1, so each is a distinct file and is covered.
TEST(AuditClassify, AJointCandidateIsReadOncePerAudit) {
  FakeDisk disk;
  CandidateMap candidates;
  for (int i = 0; i < 100; ++i) {
    const std::string path = "/a/" + std::to_string(i);
    disk.hashes[path] = "x";
    disk.inodes[path] = uint64_t(100 + i);
  }
  disk.hashes["/b/shared"] = "x";
  disk.inodes["/b/shared"] = 1;
  candidates[{"f", 9}] = {"/b/shared"};
  const FileProbe probe = disk.probe();
  HashMemo memo(probe, kNever, candidates);
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(classify({"/a/" + std::to_string(i), "f", 9}, memo, probe).verdict, Verdict::kCovered);
  // The memo must hash the shared candidate once and reuse that hash for the other 99 files.
  EXPECT_EQ(disk.reads["/b/shared"], 1);
}

// A second path into the audited folder - here a folder of another location swapped for a link
// into it - names a file that goes to the Trash with the folder: never outside it.
TEST(AuditOutsideOnDisk, AFolderOnTheWayThatIsTheAuditedOneIsInside) {
  TempDir dir;
  const std::string audited = dir.sub("audited");
  ASSERT_TRUE(std::filesystem::create_directories(audited + "/b"));
  ASSERT_TRUE(std::filesystem::create_directories(dir.sub("other/real")));
  // other/via is a symlink to the audited folder, so other/via/b/f resolves to audited/b/f.
  std::filesystem::create_directory_symlink(audited, dir.sub("other/via"));
  const auto outside = outside_on_disk(audited);
  EXPECT_TRUE(outside(dir.sub("other/real/f")));
  EXPECT_FALSE(outside(dir.sub("other/via/b/f")));
  // A path whose folder cannot be looked at is never called outside.
  EXPECT_FALSE(outside(dir.sub("gone/f"))) << "a folder on the way that cannot be looked at";
  // When the audited folder itself does not exist, the check answers false for every path, even
  // one that plainly exists elsewhere.
  EXPECT_FALSE(outside_on_disk(dir.sub("no such folder"))(dir.sub("other/real/f")));
}

// A thread keeps the answers of the last test it asked: two audits asking it in turn about the
// same folders each get their own answers, never the other's.
TEST(AuditOutsideOnDisk, TwoTestsAskedInTurnOnOneThreadKeepTheirOwnAnswers) {
  TempDir dir;
  ASSERT_TRUE(std::filesystem::create_directories(dir.sub("first/in")));
  ASSERT_TRUE(std::filesystem::create_directories(dir.sub("second/in")));
  const auto outside_first = outside_on_disk(dir.sub("first"));
  const auto outside_second = outside_on_disk(dir.sub("second"));
  // Several rounds of alternating calls make each check run right after the other check has filled
  // the thread's kept answers.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_FALSE(outside_first(dir.sub("first/in/f")));
    EXPECT_TRUE(outside_second(dir.sub("first/in/f")));
    EXPECT_TRUE(outside_first(dir.sub("second/in/f")));
    EXPECT_FALSE(outside_second(dir.sub("second/in/f")));
  }
}

}  // namespace
}  // namespace audit
