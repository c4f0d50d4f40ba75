#include "features/files/gio_trash.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "features/files/delete_paths.h"
#include "features/files/restore_record.h"
#include "features/files/trash_home.h"
#include "app/state/state_for_tests.h"
#include "base/spelled_path.h"
#include "base/text/utf8.h"
#include "support/index_check.h"

namespace files {
namespace {

namespace fs = std::filesystem;
using testing::home_dir;
using testing::trash_files_dir;

class GioTrashTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(tree_); }
  void TearDown() override {
    fs::remove_all(tree_);
    fs::remove_all(fs::path(trash_files_dir()).parent_path());
  }
  std::string make_file(const std::string& name) {
    std::ofstream(tree_ + "/" + name) << name;
    return tree_ + "/" + name;
  }
  const std::string tree_ = home_dir() + "/tree";
};

TEST_F(GioTrashTest, FilesGoToTheHomeTrash) {
  const std::string file = make_file("report.txt");
  EXPECT_EQ(gio_trash().move_to_trash(file), std::nullopt);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::exists(trash_files_dir() + "/report.txt"));
}

TEST_F(GioTrashTest, ALinkGoesItselfNotItsTarget) {
  const std::string target = make_file("target.txt");
  fs::create_symlink(target, tree_ + "/link");
  EXPECT_EQ(gio_trash().move_to_trash(tree_ + "/link"), std::nullopt);
  EXPECT_TRUE(fs::exists(target));
  EXPECT_TRUE(fs::is_symlink(trash_files_dir() + "/link"));
}

TEST_F(GioTrashTest, AMissingFileIsNamedInTheReason) {
  const std::optional<std::string> reason = gio_trash().move_to_trash(tree_ + "/missing");
  ASSERT_TRUE(reason.has_value());
  EXPECT_NE(reason->find(tree_ + "/missing"), std::string::npos) << *reason;
}

TEST_F(GioTrashTest, DeletePathsTrashesAndRemovesFromTheIndex) {
  fs::create_directory(tree_ + "/folder");
  make_file("folder/a.txt");
  make_file("Keep.txt");
  make_file("keep.txt");
  testing_support::IndexBuilder builder;
  builder.file("folder/a.txt", 7, 4096);
  builder.file("Keep.txt", 8, 4096);
  builder.file("keep.txt", 8, 4096);
  const std::unique_ptr<state::AppState> owned = state::AppStateForTests::make();
  owned->indexes.lock()->emplace(1, builder.build(tree_));

  EXPECT_EQ(delete_paths(*owned, {tree_ + "/folder", tree_ + "/keep.txt"}, gio_trash()), reply::Answer::json("2"));
  EXPECT_TRUE(fs::exists(trash_files_dir() + "/folder/a.txt"));
  EXPECT_TRUE(fs::exists(tree_ + "/Keep.txt"));
  const mft::VolumeIndex& index = owned->indexes.lock()->at(1);
  EXPECT_EQ(index.files, 1u);
  EXPECT_EQ(testing_support::frn_at(index, tree_ + "/Keep.txt"), builder.frn_of("Keep.txt"));
  testing_support::expect_index_invariants(index);
}

// A name that is not UTF-8 is indexed and sent by the pages as its spelling (U+FFFD for the
// ill-formed bytes): that file goes to the Trash, never "already gone" while it is on disk, and
// a spelling that two files share moves neither.
TEST_F(GioTrashTest, ANameThatIsNotUtf8GoesByItsSpellingOrIsRefused) {
  const std::string spelled_cafe = text::from_utf8_lossy("caf\xE9.jpg"), spelled_dup = text::from_utf8_lossy("dup\xFF");
  for (const char* name : {"caf\xE9.jpg", "dup\xFF", "dup\xFE"}) make_file(name);
  testing_support::IndexBuilder builder;
  for (const std::string& name : {spelled_cafe, spelled_dup}) builder.file(name, 7, 4096);
  const std::unique_ptr<state::AppState> owned = state::AppStateForTests::make();
  owned->indexes.lock()->emplace(1, builder.build(tree_));

  EXPECT_EQ(delete_paths(*owned, {tree_ + "/" + spelled_cafe}, gio_trash()), reply::Answer::json("1"));
  EXPECT_FALSE(fs::exists(tree_ + "/caf\xE9.jpg"));
  EXPECT_TRUE(fs::exists(trash_files_dir() + "/caf\xE9.jpg"));

  const reply::Answer refused = delete_paths(*owned, {tree_ + "/" + spelled_dup}, gio_trash());
  EXPECT_EQ(refused, reply::Answer::failure("could not move to Trash: cannot resolve \"" + tree_ + "/" + spelled_dup +
                                            "\": " + std::string(platform::kSharedSpellingText)));
  EXPECT_TRUE(fs::exists(tree_ + "/dup\xFF"));
  EXPECT_TRUE(fs::exists(tree_ + "/dup\xFE"));
  EXPECT_EQ(owned->indexes.lock()->at(1).files, 1u);
}

// The system's Trash refuses a path with nothing there; the call counts it as done and says so,
// and a name too long for the Trash's own records stops the rest with the system's reason.
TEST_F(GioTrashTest, AFileAlreadyGoneIsDoneAndOneTheTrashRefusesStopsTheRest) {
  const std::string moved = make_file("first.txt");
  const std::string refused = make_file(std::string(250, 'n'));
  const std::string later = make_file("later.txt");
  const std::unique_ptr<state::AppState> owned = state::AppStateForTests::make();
  const reply::Answer answer = delete_paths(*owned, {moved, tree_ + "/missing.txt", refused, later}, gio_trash());
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_TRUE(answer.text.starts_with(R"({"count":0,"moved":[")" + moved + R"(",")" + tree_ + R"(/missing.txt"],"gone":[")" +
                                      tree_ + R"(/missing.txt"],"error":"could not move to Trash: )"))
      << answer.text;
  EXPECT_NE(answer.text.find("too long"), std::string::npos) << answer.text;
  EXPECT_FALSE(fs::exists(moved));
  EXPECT_TRUE(fs::exists(refused));
  EXPECT_TRUE(fs::exists(later));
}

// The record of each move is found where GIO put it, also for a name the Trash holds already.
TEST_F(GioTrashTest, EachMovesRestoreRecordIsFoundAndWritten) {
  const std::string trash = fs::path(trash_files_dir()).parent_path().string();
  for (int round = 1; round <= 3; ++round) {
    const std::string file = make_file("notes.tar.gz");
    struct stat before {};
    ASSERT_EQ(::lstat(file.c_str(), &before), 0);
    const TrashMove move = gio_trash().move_and_check(file);
    EXPECT_EQ(move.refusal, std::nullopt);
    EXPECT_EQ(move.record_fault, std::nullopt) << round;
    EXPECT_TRUE(fs::exists(trash + "/info/" + trashed_name("notes.tar.gz", round) + ".trashinfo")) << round;
    EXPECT_EQ(restore_record_fault(trash, file, {before.st_dev, before.st_ino}), std::nullopt);
  }
  EXPECT_TRUE(fs::exists(trash_files_dir() + "/notes.3.tar.gz"));
}

// With the home Trash present and its disk full, GIO answers success and leaves an empty record:
// delete_paths names the move as one without its record and stops the batch with the disk's
// reason; the rest stays.
TEST_F(GioTrashTest, AFullDiskUnderTheTrashStopsTheBatchAndNamesTheMove) {
  const std::string home = home_dir();
  if (::mount("tmpfs", home.c_str(), "tmpfs", 0, "size=512k") != 0)
    GTEST_SKIP() << "a tmpfs mount needs CAP_SYS_ADMIN: " << std::strerror(errno);
  struct Unmount {
    std::string at;
    // Detached, not unmounted: a file the run still holds open in it must not keep it mounted.
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{home};
  fs::create_directories(trash_files_dir());
  fs::create_directories(home + "/share/Trash/info");
  fs::create_directories(tree_);
  const std::string first = make_file("first.txt"), second = make_file("second.txt");
  {
    std::ofstream fill(home + "/fill", std::ios::binary);
    const std::string block(4096, 'x');
    while (fill.write(block.data(), block.size()) && fill.flush()) {
    }
  }
  const std::unique_ptr<state::AppState> owned = state::AppStateForTests::make();
  const reply::Answer answer = delete_paths(*owned, {first, second}, gio_trash());
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text, R"({"count":0,"moved":[")" + first + R"("],"gone":[],"error":"could not move to Trash: the restore record of )" +
                             first + " is empty: " + std::strerror(ENOSPC) + R"(","held":[],"unrecorded":[")" + first +
                             R"("]})");
  EXPECT_TRUE(fs::exists(trash_files_dir() + "/first.txt"));
  EXPECT_TRUE(fs::exists(second));
}

}  // namespace
}  // namespace files
