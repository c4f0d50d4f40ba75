#include "features/platform/locate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/state/state_for_tests.h"
#include "support/index_check.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

class LocateTest : public ::testing::Test {
 protected:
  void install(uint32_t vol, const std::string& root, testing_support::IndexBuilder& builder) {
    state_.indexes.lock()->emplace(vol, builder.build(root));
  }
  reply::Answer locate(const std::string& path) { return locate_path(state_, path); }
  static reply::Answer located(uint32_t vol, uint64_t frn) {
    return reply::Answer::json("[" + std::to_string(vol) + "," + std::to_string(frn) + "]");
  }
  static reply::Answer at_root(uint32_t vol) { return reply::Answer::json("[" + std::to_string(vol) + ",null]"); }

  std::unique_ptr<state::AppState> owned_state_ = state::AppStateForTests::make();
  state::AppState& state_ = *owned_state_;
};

const reply::Answer kEnterPath = reply::Answer::failure("enter a folder path");
const reply::Answer kOutside = reply::Answer::failure("that path isn't inside any scanned location");
const reply::Answer kNotFound =
    reply::Answer::failure("folder not found in the index — it may have been deleted or moved");

TEST_F(LocateTest, NothingInstalledOrNothingTyped) {
  for (const char* path : {"", "   ", " \t\u3000"}) EXPECT_EQ(locate(path), kEnterPath) << path;
  // "/" is a folder like any other, and "\" a name byte: "/\" names a folder called "\".
  for (const char* path : {"/home", "/", " \t/\\/ \u3000"}) EXPECT_EQ(locate(path), kOutside) << path;
}

TEST_F(LocateTest, TheLongestRootHoldingTheKeyAnswers) {
  testing_support::IndexBuilder data, me, music;
  const uint64_t projects = data.dir("Projects");
  data.dir("Projects/old");
  me.dir("Music/Live");  // also in volume 2, which is the longer root
  const uint64_t live = music.dir("Live");
  install(3, "/Volumes/Data", data);
  install(1, "/Users/me", me);
  install(2, "/Users/me/Music", music);
  struct Case {
    const char* path;
    reply::Answer answer;
  };
  const Case cases[] = {
      {" /Volumes/Data/Projects/ ", located(3, projects)},
      {"/Volumes/Data\\Projects\\", kOutside},  // "\" is a name byte: one name "Data\Projects\"
      {"/volumes/data", at_root(3)},
      {"/Volumes/Data//", at_root(3)},
      {"/Volumes/Data2/x", kOutside},
      {"/Volumes/Dat", kOutside},
      {"/Volumes/Data/missing", kNotFound},
      {"/Users/me/Music/Live", located(2, live)},
      {"/Users/me/Music", at_root(2)},
      {"/Users/me", at_root(1)},
  };
  for (const Case& c : cases) EXPECT_EQ(locate(c.path), c.answer) << c.path;
}

// Linux names are case-sensitive: the root that matches exactly wins over one of the same length
// that matches only with case folded, whatever their order; two that match only folded tie.
TEST_F(LocateTest, AnExactRootWinsOverAFoldedOne) {
  testing_support::IndexBuilder upper, lower;
  upper.dir("x");
  const uint64_t x = lower.dir("x");
  install(1, "/data/A", upper);
  install(2, "/data/a", lower);
  EXPECT_EQ(locate("/data/a/x"), located(2, x));
  EXPECT_EQ(locate("/data/a"), at_root(2));
  EXPECT_EQ(locate("/data/A"), at_root(1));
  EXPECT_EQ(locate("/DATA/a"), kOutside);  // folded only, and both alike: neither is guessed
}

// Only Photos is scanned: photos beside it and Photos/sub are folders of their own on disk, so
// they are not located in Photos's index; a spelling that names nothing on disk is a name typed
// in another case and finds the indexed folder.
TEST_F(LocateTest, ACaseSiblingOnDiskIsNeverTakenForTheIndexedFolder) {
  TempDir t;
  for (const char* folder : {"Photos/Sub", "Photos/sub", "photos"}) std::filesystem::create_directories(t.sub(folder));
  testing_support::IndexBuilder photos;
  const uint64_t sub = photos.dir("Sub");
  install(1, t.sub("Photos"), photos);
  EXPECT_EQ(locate(t.sub("photos")), kOutside);
  EXPECT_EQ(locate(t.sub("Photos/sub")), kNotFound);
  EXPECT_EQ(locate(t.sub("PHOTOS/SUB")), located(1, sub));
  EXPECT_EQ(locate(t.sub("Photos/SUB")), located(1, sub));
  EXPECT_EQ(locate(t.sub("PHOTOS")), at_root(1));
}

TEST_F(LocateTest, UnderTheFileSystemRootEveryAbsolutePathIsInside) {
  testing_support::IndexBuilder root;
  const uint64_t home = root.dir("home");
  const uint64_t cafe = root.dir("caf\xc3\xa9");
  install(7, "/", root);
  EXPECT_EQ(locate("/"), at_root(7));
  EXPECT_EQ(locate("/home/"), located(7, home));
  EXPECT_EQ(locate("/caf\xc3\xa9"), located(7, cafe));
  EXPECT_EQ(locate("/nowhere"), kNotFound);
}

// A root ends only at a separator: a byte inside a character is no boundary.
TEST_F(LocateTest, ARootEndsOnlyAtASeparator) {
  testing_support::IndexBuilder b;
  b.dir("x");
  install(1, "/srv/caf", b);
  EXPECT_EQ(locate("/srv/caf\xc3\xa9/x"), kOutside);
  EXPECT_EQ(locate("/srv/cafe"), kOutside);
}

TEST_F(LocateTest, AFolderRemovedByALiveChangeIsNotFound) {
  testing_support::IndexBuilder b;
  const uint64_t gone = b.dir("gone");
  install(1, "/srv", b);
  EXPECT_EQ(locate("/srv/gone"), located(1, gone));
  state_.indexes.lock()->at(1).apply_delete(gone);
  EXPECT_EQ(locate("/srv/gone"), kNotFound);
}

}  // namespace
}  // namespace platform
