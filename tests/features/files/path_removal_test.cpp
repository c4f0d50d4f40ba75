#include "features/files/path_removal.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/text/utf8.h"
#include "support/index_check.h"
#include "support/temp_dir.h"

namespace files {
namespace {

using testing_support::expect_index_invariants;
using testing_support::IndexBuilder;

const std::vector<std::string> kTree = {
    "docs/Report.txt", "docs/report.txt", "docs/sub/deep.bin", "docs/Äpfel/x",
    "music/song.mp3",  "back\\slash",     "top.txt",
};

struct Fixture {
  Fixture(const std::string& root = "/data") {
    uint64_t alloc = 4096;
    for (const std::string& path : kTree) builder.file(path, 1, alloc *= 2);
    index = builder.build(root);
  }
  // The tree's paths (folders included) whose rows are no longer live.
  std::set<std::string> removed() const {
    std::set<std::string> gone;
    for (const char* path : {"docs", "docs/sub", "docs/Äpfel", "music"})
      if (!index.find(builder.frn_of(path))) gone.insert(path);
    for (const std::string& path : kTree)
      if (!index.find(builder.frn_of(path))) gone.insert(path);
    return gone;
  }
  IndexBuilder builder;
  mft::VolumeIndex index;
};

// The files of these tables are gone from disk, as after a move to the Trash.
bool nothing_on_disk(const std::string&) { return false; }

uint64_t remove(Fixture& fixture, const std::vector<std::string>& paths) {
  return remove_paths(fixture.index, paths, 2, nothing_on_disk);
}

TEST(PathRemoval, WhichRowsLeaveAndWhatCounts) {
  const struct {
    std::vector<std::string> paths;
    uint64_t count;
    std::set<std::string> removed;
  } cases[] = {
      {{"/data/docs"},
       1,
       {"docs", "docs/sub", "docs/Äpfel", "docs/Report.txt", "docs/report.txt", "docs/sub/deep.bin", "docs/Äpfel/x"}},
      {{"/data/top.txt", "/data/top.txt"}, 2, {"top.txt"}},
      {{"/data/music/"}, 1, {"music", "music/song.mp3"}},
      {{"/DATA/Music/SONG.mp3"}, 1, {"music/song.mp3"}},           // root ASCII-folded, names lower-cased
      {{"/data/docs/äPFEL/X"}, 1, {"docs/Äpfel/x"}},               // Unicode lower case
      {{"/data\\docs\\sub\\deep.bin"}, 0, {}},                   // "\" is a name byte, not a separator
      {{"/data", "/data/", "/data/docs/.."}, 0, {}},               // the root is never a row
      {{"/data/back\\slash"}, 1, {"back\\slash"}},                 // one name
      {{"/database/top.txt", "/dat", "", "/"}, 0, {}},             // not inside the root
      {{"/data/gone.txt", "/data/top.txt/x"}, 0, {}},
      {{"/data/docs/sub/deep.bin", "/data/docs"},
       2,
       {"docs", "docs/sub", "docs/Äpfel", "docs/Report.txt", "docs/report.txt", "docs/sub/deep.bin", "docs/Äpfel/x"}},
  };
  for (const auto& [paths, count, removed] : cases) {
    Fixture fixture;
    EXPECT_EQ(remove(fixture, paths), count) << paths.front();
    EXPECT_EQ(fixture.removed(), removed) << paths.front();
    expect_index_invariants(fixture.index);
  }
}

// Linux names are case-sensitive: two files of one folder may differ only in case.
TEST(PathRemoval, TheExactNameWinsOverALowerCaseMatch) {
  const struct {
    std::string path;
    std::set<std::string> removed;
  } cases[] = {
      {"/data/docs/Report.txt", {"docs/Report.txt"}},
      {"/data/docs/report.txt", {"docs/report.txt"}},
      {"/data/docs/REPORT.TXT", {}},  // no exact name, and two that match ignoring case: neither
  };
  for (const auto& [path, removed] : cases) {
    Fixture fixture;
    EXPECT_EQ(remove(fixture, {path}), removed.size()) << path;
    EXPECT_EQ(fixture.removed(), removed) << path;
  }
}

// A path that names a row only in lower case says nothing of that row's own name: the row leaves
// only when nothing is at its own path on disk (on a file system that ignores case, the two names
// were one file).
TEST(PathRemoval, ARowReachedInLowerCaseLeavesOnlyWhenItsOwnNameIsGone) {
  const struct {
    std::string path;
    StillThere still_there;
    std::set<std::string> removed;
  } cases[] = {
      {"/data/TOP.TXT", [](const std::string& path) { return path == "/data/top.txt"; }, {}},
      {"/data/TOP.TXT", nothing_on_disk, {"top.txt"}},
      {"/data/DOCS/sub/deep.bin", [](const std::string& path) { return path == "/data/docs/sub/deep.bin"; }, {}},
      {"/data/music/song.mp3", [](const std::string&) { return true; }, {"music/song.mp3"}},  // its own name went
  };
  for (const auto& [path, still_there, removed] : cases) {
    Fixture fixture;
    EXPECT_EQ(remove_paths(fixture.index, std::vector<std::string>{path}, 2, still_there), removed.size()) << path;
    EXPECT_EQ(fixture.removed(), removed) << path;
  }
}

// The same on disk: "PHOTO.jpg" and "CAF\uFFFD.JPG" name nothing, while the indexed "photo.jpg"
// and "caf\xe9.jpg" (spelled "caf\uFFFD.jpg") are there and stay findable.
TEST(PathRemoval, ALiveFileOfAnotherCaseStaysIndexed) {
  TempDir dir;
  const std::string lossy = text::from_utf8_lossy("caf\xE9.jpg");
  for (const char* name : {"photo.jpg", "caf\xE9.jpg"}) std::ofstream(dir.sub(name)) << name;
  IndexBuilder builder;
  for (const std::string& name : {std::string("photo.jpg"), lossy, std::string("gone.jpg")}) builder.file(name, 1, 4096);
  mft::VolumeIndex index = builder.build(dir.path());
  const std::vector<std::string> paths = {dir.sub("PHOTO.jpg"), text::from_utf8_lossy(dir.sub("CAF\xE9.JPG")), dir.sub("GONE.JPG")};
  EXPECT_EQ(remove_paths(index, paths, 2), 1u);
  EXPECT_NE(index.find(builder.frn_of("photo.jpg")), nullptr);
  EXPECT_NE(index.find(builder.frn_of(lossy)), nullptr);
  EXPECT_EQ(index.find(builder.frn_of("gone.jpg")), nullptr);
  expect_index_invariants(index);
}

// A path names the row on its own chain: a row elsewhere with the same last name is not the one.
// Where no chain matches exactly, the one chain that matches ignoring case is (its row then
// leaves only when nothing is at its own path on disk, as here).
TEST(PathRemoval, APathLeadsOnlyToTheRowOnItsOwnChain) {
  const std::string lossy = text::from_utf8_lossy("caf\xE9");  // a name that is not UTF-8, as a scan stores it
  const std::vector<std::string> tree = {"a/x/report.txt", "b/x/report.txt", "x/report.txt",
                                         "Docs/a.txt",     "docs/b.txt",     lossy + "/n.txt"};
  const std::vector<std::string> folders = {"a", "a/x", "b", "b/x", "x", "Docs", "docs", lossy};
  const struct {
    std::vector<std::string> paths;
    uint64_t count;
    std::set<std::string> removed;
  } cases[] = {
      {{"/data/b/x/report.txt"}, 1, {"b/x/report.txt"}},
      {{"/data/x/report.txt", "/data/a/x/report.txt"}, 2, {"x/report.txt", "a/x/report.txt"}},
      {{"/data/B/X"}, 1, {"b/x", "b/x/report.txt"}},
      {{"/data/c/x/report.txt", "/data/a/report.txt", "/data/a/b/x/report.txt"}, 0, {}},
      {{"/data/Docs/a.txt", "/data/docs/b.txt"}, 2, {"Docs/a.txt", "docs/b.txt"}},
      {{"/data/docs/a.txt", "/data/Docs/b.txt"}, 2, {"Docs/a.txt", "docs/b.txt"}},  // the exact folder lacks the file
      {{"/data/" + lossy + "/N.TXT"}, 1, {lossy + "/n.txt"}},
      {{"/data/caf\xE9/n.txt"}, 0, {}},  // the raw bytes are not the indexed text
  };
  for (const auto& [paths, count, removed] : cases) {
    IndexBuilder builder;
    for (const std::string& path : tree) builder.file(path, 1, 4096);
    mft::VolumeIndex index = builder.build("/data");
    EXPECT_EQ(remove_paths(index, paths, 2, nothing_on_disk), count) << paths.front();
    std::set<std::string> gone;
    for (const std::vector<std::string>* paths_of : {&tree, &folders})
      for (const std::string& path : *paths_of)
        if (!index.find(builder.frn_of(path))) gone.insert(path);
    EXPECT_EQ(gone, removed) << paths.front();
    expect_index_invariants(index);
  }
}

// "\" is a name byte: the file "a\b.txt" leaves, and its look-alike, the folder "a" with its
// "b.txt", stays indexed (and the other way round).
TEST(PathRemoval, AFileNamedWithABackslashLeavesAloneAndItsLookAlikeFolderStays) {
  const struct {
    std::string path;
    std::set<std::string> removed;
  } cases[] = {
      {"/data/a\\b.txt", {"a\\b.txt"}},
      {"/data/a/b.txt", {"a/b.txt"}},
      {"/data/a", {"a", "a/b.txt"}},
  };
  for (const auto& [path, removed] : cases) {
    IndexBuilder builder;
    for (const char* file : {"a\\b.txt", "a/b.txt"}) builder.file(file, 1, 4096);
    mft::VolumeIndex index = builder.build("/data");
    EXPECT_EQ(remove_paths(index, std::vector<std::string>{path}, 2, nothing_on_disk), 1u) << path;
    std::set<std::string> gone;
    for (const char* row : {"a\\b.txt", "a", "a/b.txt"})
      if (!index.find(builder.frn_of(row))) gone.insert(row);
    EXPECT_EQ(gone, removed) << path;
    expect_index_invariants(index);
  }
}

// Chains longer than the climb cap make the totals follow the capped climbs; removing part of such
// a chain must leave the totals of a fresh count.
TEST(PathRemoval, AFolderDeeperThanTheClimbCapIsRemovedAndRecounted) {
  IndexBuilder builder;
  std::string deep = "deep";
  for (unsigned depth = 0; depth < mft::kMaxClimb + 10; ++depth) deep += "/d";
  builder.file(deep + "/f.bin", 1, 4096);
  builder.file("deep/d/g.bin", 1, 8192);
  builder.file("top.txt", 1, 4096);
  mft::VolumeIndex index = builder.build("/data");
  EXPECT_EQ(remove_paths(index, std::vector<std::string>{"/data/" + deep.substr(0, deep.size() / 2)}, 2), 1u);
  EXPECT_EQ(index.find(builder.frn_of(deep + "/f.bin")), nullptr);
  EXPECT_NE(index.find(builder.frn_of("deep/d/g.bin")), nullptr);
  expect_index_invariants(index);
}

// Only a damaged cache holds a parent chain that loops; the subtree walk must still end.
TEST(PathRemoval, ALoopingParentChainIsNotBelowTheRemovedFolder) {
  IndexBuilder builder;
  builder.file("docs/a.txt", 1, 4096);
  builder.raw(900, "loop-a", 901, true);
  builder.raw(901, "loop-b", 900, false, 4096);
  mft::VolumeIndex index = builder.build("/data");
  EXPECT_EQ(remove_paths(index, std::vector<std::string>{"/data/docs"}, 1), 1u);
  EXPECT_EQ(index.find(builder.frn_of("docs/a.txt")), nullptr);
  EXPECT_NE(index.find(900), nullptr);
  EXPECT_NE(index.find(901), nullptr);
  expect_index_invariants(index);
}

TEST(PathRemoval, UnderTheFileSystemRootEveryAbsolutePathQualifies) {
  Fixture fixture("/");
  EXPECT_EQ(remove(fixture, {"/music", "/"}), 1u);
  EXPECT_EQ(fixture.removed(), (std::set<std::string>{"music", "music/song.mp3"}));
  expect_index_invariants(fixture.index);
}

TEST(PathRemoval, EveryIndexIsRecountedAlsoWithoutRemovals) {
  Fixture fixture;
  const uint64_t files = fixture.index.files, bytes = fixture.index.total_bytes;
  fixture.index.files = 99;  // stale counters, as a damaged cache might leave them
  fixture.index.dir_sizes[fixture.builder.frn_of("docs")] = 1;
  EXPECT_EQ(remove(fixture, {"/elsewhere/x"}), 0u);
  EXPECT_EQ(fixture.index.files, files);
  EXPECT_EQ(fixture.index.total_bytes, bytes);
  expect_index_invariants(fixture.index);

  EXPECT_EQ(remove(fixture, {"/data/docs/sub"}), 1u);
  EXPECT_EQ(fixture.index.files, files - 1);
  EXPECT_EQ(fixture.index.dirs, 3u);
  EXPECT_EQ(fixture.index.dir_sizes.find(fixture.builder.frn_of("docs/sub")), nullptr);
  expect_index_invariants(fixture.index);
}

}  // namespace
}  // namespace files
