#include "features/analysis/space/empty_dirs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "space_fixture.h"
#include "support/index_check.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;
using testing_support::IndexBuilder;

// A disk on which every folder is empty, except those the test fills or makes unreadable.
class FakeDisk final : public space::DiskFolders {
 public:
  std::optional<std::vector<Child>> children(const std::string& dir) override {
    asked.push_back(dir);
    if (unreadable.contains(dir)) return std::nullopt;
    if (with_file.contains(dir)) return std::vector<Child>{{"stray.txt", false}};
    return std::vector<Child>{};
  }
  std::set<std::string> unreadable, with_file;
  std::vector<std::string> asked;
};

class EmptyDirsTest : public testing_support::SpaceTest {
 protected:
  json find(const std::string& path) { return ok(space::find_empty_dirs(state_, path, disk_)); }
  FakeDisk disk_;
};

TEST_F(EmptyDirsTest, OnlyTheTopmostEmptyFoldersAreReported) {
  IndexBuilder b;
  b.file("S/keep.txt", 1, 1);
  b.dir("S/a/b/c");                 // a chain without files: only a
  b.dir("S/x");                     // empty beside it
  b.file("S/full/b/c/deep.txt", 1, 1);  // a file deep down keeps its whole chain
  b.file("S/dot/.DS_Store", 1, 1);  // a dot file is a file
  b.file("S/zero/empty.bin", 0, 0); // so is a file of no bytes
  b.dir("S/full/b/side");           // empty below a non-empty folder
  b.file("T/t.txt", 1, 1);
  install(1, b.build("/r"));
  EXPECT_EQ(find("/r/S"), json({"/r/S/a", "/r/S/full/b/side", "/r/S/x"}));
  EXPECT_EQ(find("/r"), json({"/r/S/a", "/r/S/full/b/side", "/r/S/x"}));
  EXPECT_EQ(find("/r/S/a"), json({"/r/S/a/b"}));  // the start folder itself is never reported
  EXPECT_EQ(find("/r/T"), json::array());          // no subfolders
  EXPECT_EQ(find("/r/S/keep.txt"), json::array()); // a file as the start
}

TEST_F(EmptyDirsTest, PathsAreSortedByBytesAndFoundWithATrailingSlashOrOtherCase) {
  IndexBuilder b;
  for (const char* name : {"b", "B", "a", "A", "ab"}) b.dir(std::string("S/") + name);
  install(1, b.build("/r"));
  const json expected = {"/r/S/A", "/r/S/B", "/r/S/a", "/r/S/ab", "/r/S/b"};
  EXPECT_EQ(find("/r/S"), expected);
  EXPECT_EQ(find("/r/S///"), expected);
  EXPECT_EQ(find("/R/s"), expected);
}

TEST_F(EmptyDirsTest, FooAndFooInOtherCaseAreDifferentFolders) {
  IndexBuilder b;
  b.dir("Foo/empty_upper");
  b.file("foo/lower.txt", 1, 1);
  b.dir("foo/empty_lower");
  install(1, b.build("/r"));
  EXPECT_EQ(find("/r/foo"), json({"/r/foo/empty_lower"}));
  EXPECT_EQ(find("/r/Foo"), json({"/r/Foo/empty_upper"}));
}

// A spelling in another case that names a folder of its own on disk is that folder, never its
// indexed case sibling, whose empty folders the page would offer to trash: only Photos is
// scanned, and photos (a real folder beside it) and Photos/sub are not in the index. A spelling
// that names nothing on disk is a name typed in another case and finds the indexed folder.
TEST_F(EmptyDirsTest, ACaseSiblingOnDiskIsNeverTakenForTheIndexedFolder) {
  TempDir t;
  for (const char* folder : {"Photos/Sub/empty", "Photos/sub/own", "photos/own"})
    std::filesystem::create_directories(t.sub(folder));
  IndexBuilder b;
  b.dir("Sub/empty");
  install(1, b.build(t.sub("Photos")));
  EXPECT_EQ(space::find_empty_dirs(state_, t.sub("photos"), disk_), reply::Answer::failure(std::string(space::kNotInAnyLocation)));
  EXPECT_EQ(space::find_empty_dirs(state_, t.sub("Photos/sub"), disk_), reply::Answer::failure(std::string(space::kFolderNotFound)));
  EXPECT_EQ(find(t.sub("PHOTOS/SUB")), json({t.sub("Photos/Sub/empty")}));
  EXPECT_EQ(find(t.sub("Photos")), json({t.sub("Photos/Sub")}));
}

TEST_F(EmptyDirsTest, CandidatesThatHoldFilesOnDiskOrCannotBeReadAreLeftOut) {
  IndexBuilder b;
  for (const char* name : {"S/clean/inner", "S/stray/inner", "S/locked"}) b.dir(name);
  install(1, b.build("/r"));
  disk_.with_file.insert("/r/S/stray");  // a file the index never saw
  disk_.unreadable.insert("/r/S/locked");
  EXPECT_EQ(find("/r/S"), json({"/r/S/clean"}));
}

TEST_F(EmptyDirsTest, FailureTexts) {
  IndexBuilder b;
  b.dir("S");
  install(1, b.build("/r"));
  EXPECT_EQ(space::find_empty_dirs(state_, "/rx/S", disk_),
            reply::Answer::failure("that folder isn't in any scanned location"));
  EXPECT_EQ(space::find_empty_dirs(state_, "/", disk_),
            reply::Answer::failure("that folder isn't in any scanned location"));
  EXPECT_EQ(space::find_empty_dirs(state_, "/r/missing", disk_),
            reply::Answer::failure("folder not found in the index"));
  EXPECT_EQ(space::find_empty_dirs(state_, "/r\\S", disk_),  // "\" is a name byte, not a separator
            reply::Answer::failure("that folder isn't in any scanned location"));
  EXPECT_TRUE(disk_.asked.empty());
}

TEST(DiskEmptiness, TheSystemsFoldersOnDisk) {
  const TempDir tree;
  std::filesystem::create_directories(tree.sub("empty/a/b"));
  std::filesystem::create_directories(tree.sub("stray/a"));
  std::ofstream(tree.sub("stray/a/unindexed.txt")) << "x";
  std::filesystem::create_directories(tree.sub("dot"));
  std::ofstream(tree.sub("dot/.hidden")) << "";
  std::filesystem::create_directories(tree.sub("link"));
  std::filesystem::create_directory_symlink(tree.sub("empty"), tree.sub("link/to_empty"));
  const std::unique_ptr<space::DiskFolders> disk = space::system_folders();
  const struct {
    const char* folder;
    space::DiskVerdict verdict;
  } cases[] = {
      {"empty", space::DiskVerdict::kEmpty},
      {"stray", space::DiskVerdict::kHoldsFiles},
      {"dot", space::DiskVerdict::kHoldsFiles},
      {"link", space::DiskVerdict::kHoldsFiles},  // a link, even to an empty folder, is not nothing
      {"gone", space::DiskVerdict::kUnreadable},
  };
  for (const auto& c : cases) EXPECT_EQ(space::folder_emptiness(*disk, tree.sub(c.folder)), c.verdict) << c.folder;
}

}  // namespace
