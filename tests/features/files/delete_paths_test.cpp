#include "features/files/delete_paths.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "features/files/fake_trash.h"
#include "features/files/own_folders.h"
#include "features/files/trash_home.h"
#include "app/state/state_for_tests.h"
#include "app/state/recording_sink.h"
#include "base/platform.h"
#include "support/bind_mount.h"
#include "support/index_check.h"
#include "support/temp_dir.h"

namespace files {
namespace {

using testing::FakeTrash;
using testing_support::expect_index_invariants;
using testing_support::IndexBuilder;

class DeletePathsTest : public ::testing::Test {
 protected:
  // The indexed files exist on disk, so that the paths resolve and a refused one is still
  // there; the fake Trash moves nothing.
  void SetUp() override {
    for (const char* folder : {"data/b", "home/ann/notes"}) std::filesystem::create_directories(at(folder));
    install(1, at("data"), {"a.txt", "b/c.txt", "b/d.txt"});
    install(2, at("home/ann"), {"a.txt", "notes/x.md"});
    state_.results.lock()->refs = {{1, 0}, {2, 1}};
  }

  void install(uint32_t vol, const std::string& root, const std::vector<std::string>& paths) {
    IndexBuilder builder;
    for (const std::string& path : paths) {
      builder.file(path, 10, 4096);
      std::ofstream(root + "/" + path) << "0123456789";
    }
    state_.indexes.lock()->emplace(vol, builder.build(root));
  }

  // Live files and folders of each index, in volume order.
  std::vector<uint64_t> live_rows() {
    std::vector<uint64_t> live;
    for (const auto& [vol, index] : *state_.indexes.lock()) live.push_back(index.files + index.dirs);
    return live;
  }
  bool results_empty() { return state_.results.lock()->refs.empty(); }

  std::string at(const std::string& relative) const { return real_ + "/" + relative; }

  TempDir dir_;
  const std::string real_ = std::filesystem::canonical(dir_.path()).string();
  std::unique_ptr<state::AppState> owned_ = state::AppStateForTests::make();
  state::AppState& state_ = *owned_;
  FakeTrash trash_;
};

TEST_F(DeletePathsTest, AnEmptyListAnswersZeroAndTouchesNothing) {
  EXPECT_EQ(delete_paths(state_, {}, trash_), reply::Answer::json("0"));
  EXPECT_TRUE(trash_.asked.empty());
  EXPECT_FALSE(results_empty());
}

TEST_F(DeletePathsTest, MovedPathsLeaveEveryIndexAndTheResults) {
  const std::vector<std::string> paths = {at("data/b"), at("home/ann/a.txt"), at("data/b/c.txt"), "/tmp/not-indexed"};
  // Three given paths name rows; c.txt counts although its folder takes it along anyway.
  EXPECT_EQ(delete_paths(state_, paths, trash_), reply::Answer::json("3"));
  // c.txt went with its folder: the Trash is not asked for it again.
  EXPECT_EQ(trash_.asked,
            (std::vector<std::string>{at("data/b"), at("home/ann/a.txt"), "/tmp/not-indexed"}));
  EXPECT_EQ(live_rows(), (std::vector<uint64_t>{1, 2}));
  EXPECT_TRUE(results_empty());
  for (const auto& [vol, index] : *state_.indexes.lock()) expect_index_invariants(index);
}

// "\" is a byte of a name: moving the file a\b.txt takes that one row out of the index, while
// the folder a beside it, and its b.txt, stay indexed (they are still on disk).
TEST_F(DeletePathsTest, AFileNamedWithABackslashLeavesItsLookAlikeFolderIndexed) {
  std::filesystem::create_directories(at("back/a"));
  install(3, at("back"), {"a\\b.txt", "a/b.txt"});
  EXPECT_EQ(delete_paths(state_, {at("back/a\\b.txt")}, trash_), reply::Answer::json("1"));
  EXPECT_EQ(trash_.asked, std::vector<std::string>{at("back/a\\b.txt")});
  const auto indexes = state_.indexes.lock();
  const mft::VolumeIndex& index = indexes->at(3);
  EXPECT_FALSE(testing_support::frn_at(index, at("back/a\\b.txt")));
  EXPECT_TRUE(testing_support::frn_at(index, at("back/a")));
  EXPECT_TRUE(testing_support::frn_at(index, at("back/a/b.txt")));
  EXPECT_EQ(index.files + index.dirs, 2u);
  expect_index_invariants(index);
}

TEST_F(DeletePathsTest, APathGivenTwiceGoesOnceAndCountsTwice) {
  EXPECT_EQ(delete_paths(state_, {at("data/a.txt"), at("data/a.txt")}, trash_), reply::Answer::json("2"));
  EXPECT_EQ(trash_.asked, std::vector<std::string>{at("data/a.txt")});
  EXPECT_EQ(live_rows(), (std::vector<uint64_t>{3, 3}));
}

TEST_F(DeletePathsTest, AnUnresolvablePathMovesNothing) {
  EXPECT_EQ(delete_paths(state_, {at("data/a.txt"), "/"}, trash_),
            reply::Answer::failure("could not move to Trash: cannot resolve \"/\": it names no file or folder"));
  EXPECT_TRUE(trash_.asked.empty());
  EXPECT_EQ(live_rows(), (std::vector<uint64_t>{4, 3}));
  EXPECT_FALSE(results_empty());
}

TEST_F(DeletePathsTest, AFailureAtTheStartChangesNothing) {
  trash_.refusals[at("data/a.txt")] = "Error trashing file /data/a.txt: Permission denied";
  EXPECT_EQ(delete_paths(state_, {at("data/a.txt"), at("home/ann/a.txt")}, trash_),
            reply::Answer::failure("could not move to Trash: Error trashing file /data/a.txt: Permission denied"));
  EXPECT_EQ(trash_.asked, std::vector<std::string>{at("data/a.txt")});
  EXPECT_EQ(live_rows(), (std::vector<uint64_t>{4, 3}));
  EXPECT_FALSE(results_empty());
}

// What went to the Trash before a later path failed is gone from disk: it leaves the index too,
// the reply names it, and the stored result set stays as a failure leaves it.
TEST_F(DeletePathsTest, PathsMovedBeforeAFailureAreNamedAndLeaveTheIndex) {
  trash_.refusals[at("data/b")] = "Error trashing file /data/b: Permission denied";
  EXPECT_EQ(delete_paths(state_, {at("home/ann/notes"), at("data/b"), at("data/a.txt")}, trash_),
            reply::Answer::json(R"({"count":1,"moved":[")" + at("home/ann/notes") + R"("],"gone":[],)"
                                R"("error":"could not move to Trash: Error trashing file /data/b: Permission denied","held":[],"unrecorded":[]})"));
  EXPECT_EQ(trash_.moved, std::vector<std::string>{at("home/ann/notes")});
  EXPECT_EQ(live_rows(), (std::vector<uint64_t>{4, 1}));
  EXPECT_FALSE(results_empty());
  for (const auto& [vol, index] : *state_.indexes.lock()) expect_index_invariants(index);
}

// A path whose file is no longer there is done, with a note: the Trash's refusal of it stops
// nothing, and it leaves the index like the others.
TEST_F(DeletePathsTest, APathAlreadyGoneIsDoneWithANote) {
  std::filesystem::remove(at("data/a.txt"));
  trash_.refusals[at("data/a.txt")] = "Error trashing file: No such file or directory";
  EXPECT_EQ(delete_paths(state_, {at("home/ann/a.txt"), at("data/a.txt"), at("data/b")}, trash_),
            reply::Answer::json(R"({"count":3,"moved":[")" + at("home/ann/a.txt") + R"(",")" + at("data/a.txt") +
                                R"(",")" + at("data/b") + R"("],"gone":[")" + at("data/a.txt") + R"("],"error":"","held":[],"unrecorded":[]})"));
  EXPECT_EQ(trash_.moved, (std::vector<std::string>{at("home/ann/a.txt"), at("data/b")}));
  EXPECT_EQ(live_rows(), (std::vector<uint64_t>{0, 2}));
  EXPECT_TRUE(results_empty());
  for (const auto& [vol, index] : *state_.indexes.lock()) expect_index_invariants(index);
}

// The batch that failed part-way, sent again once the cause is gone: what had moved is done,
// the rest moves.
TEST_F(DeletePathsTest, ARetryAfterAPartialFailureMovesTheRest) {
  const std::vector<std::string> batch = {at("data/a.txt"), at("data/b"), at("home/ann/a.txt")};
  trash_.refusals[at("data/b")] = "Error trashing file /data/b: Permission denied";
  ASSERT_TRUE(delete_paths(state_, batch, trash_).ok);
  std::filesystem::remove(at("data/a.txt"));  // what the real Trash did with it
  trash_.refusals = {{at("data/a.txt"), "Error trashing file: No such file or directory"}};
  const reply::Answer retry = delete_paths(state_, batch, trash_);
  EXPECT_NE(retry.text.find(R"("gone":[")" + at("data/a.txt") + R"("],"error":"","held":[],"unrecorded":[]})"), std::string::npos) << retry.text;
  EXPECT_EQ(trash_.moved, (std::vector<std::string>{at("data/a.txt"), at("data/b"), at("home/ann/a.txt")}));
  EXPECT_EQ(live_rows(), (std::vector<uint64_t>{0, 2}));
}

// A location whose root went to the Trash is forgotten: its index no longer answers, and the
// pages hear that it was removed.
TEST_F(DeletePathsTest, ALocationsRootThatGoesForgetsTheLocation) {
  testing_support::RecordingSink events;
  EXPECT_EQ(delete_paths(state_, {at("data"), at("home/ann/a.txt")}, trash_, {}, {}, &events),
            reply::Answer::json("1"));
  EXPECT_EQ(live_rows(), (std::vector<uint64_t>{2}));
  EXPECT_EQ(events.events(), (std::vector<testing_support::RecordingSink::Event>{
                                 {"index-removed", R"({"root":")" + at("data") + R"(","vol":1})"}}));
}

// A collected file whose folder was renamed away is gone: it is done with a note, and the rest of
// the batch moves.
TEST_F(DeletePathsTest, AFileWhoseFolderWasRenamedAwayIsGone) {
  std::filesystem::rename(at("home/ann/notes"), at("home/ann/notes-2024"));
  EXPECT_EQ(delete_paths(state_, {at("home/ann/notes/x.md"), at("data/a.txt")}, trash_),
            reply::Answer::json(R"({"count":2,"moved":[")" + at("home/ann/notes/x.md") + R"(",")" + at("data/a.txt") +
                                R"("],"gone":[")" + at("home/ann/notes/x.md") + R"("],"error":"","held":[],"unrecorded":[]})"));
  EXPECT_EQ(trash_.asked, std::vector<std::string>{at("data/a.txt")});
}

// The Trash's own folders and the program's data folder never go, whoever picks them: each is
// held back with its reason, and the rest of the batch goes.
TEST_F(DeletePathsTest, TheTrashsFoldersAndTheDataFolderAreRefused) {
  const std::string share = testing::home_dir() + "/share";
  const std::string data = platform::app_folder()->string();
  ASSERT_EQ(data, share + "/Brambleway/Seekwell");
  for (const std::string& folder : {share + "/Trash/files", share + "/Trash/info", data})
    std::filesystem::create_directories(folder);
  std::ofstream(share + "/Trash/info/a.txt.trashinfo") << "[Trash Info]\n";
  std::ofstream(data + "/settings.json") << "{}";
  struct Case {
    std::string path;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {share + "/Trash", kRefusedTrash},
      {share + "/Trash/files", kRefusedTrash},
      {share + "/Trash/info", kRefusedTrash},
      {share + "/Trash/info/a.txt.trashinfo", kRefusedTrash},
      {data, kRefusedOwnData},
      {data + "/settings.json", kRefusedOwnData},
      {share + "/Brambleway", kRefusedOwnData},
      {share, kRefusedOwnData},
      {testing::home_dir(), kRefusedOwnData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    trash_.asked.clear();
    const reply::Answer answer = delete_paths(state_, {c.path, at("data/a.txt")}, trash_);
    // The count is 1 for the first case only: a.txt then left the index.
    EXPECT_TRUE(answer.text.ends_with(R"(,"moved":[")" + at("data/a.txt") + R"("],"gone":[],"error":"","held":[[")" +
                                      c.path + R"(",")" + c.path + c.reason + R"("]],"unrecorded":[]})"))
        << answer.text;
    EXPECT_EQ(trash_.asked, std::vector<std::string>{at("data/a.txt")});
  }
}

// A Trash folder seen through a bind mount is known by its identity, whatever its path says.
TEST_F(DeletePathsTest, ATrashFolderThroughABindMountIsRefused) {
  std::filesystem::create_directories(at("home/Trash/info"));
  std::filesystem::create_directory(at("bound"));
  const testing_support::BindMount bound(at("home/Trash"), at("bound"));
  if (!bound.made()) GTEST_SKIP() << bound.refusal();
  GuardSetup guard;
  guard.trash = std::make_shared<const paths::TrashRule>(at("home/Trash"), std::vector<std::string>{}, ::getuid());
  const reply::Answer answer = delete_paths(state_, {at("bound/info"), at("data/a.txt")}, trash_, {}, guard);
  EXPECT_NE(answer.text.find(R"("held":[[")" + at("bound/info") + R"(",")" + at("bound/info") + kRefusedTrash),
            std::string::npos)
      << answer.text;
  EXPECT_EQ(trash_.asked, std::vector<std::string>{at("data/a.txt")});
}

// A move whose restore record was not written is done and named as such, and stops the batch
// with its reason: what follows it stays.
TEST_F(DeletePathsTest, AMoveWithoutItsRestoreRecordIsNamedAndStopsTheBatch) {
  trash_.record_faults[at("data/b")] = "is empty: No space left on device";
  EXPECT_EQ(delete_paths(state_, {at("data/a.txt"), at("data/b"), at("home/ann/a.txt")}, trash_),
            reply::Answer::json(R"({"count":2,"moved":[")" + at("data/a.txt") + R"(",")" + at("data/b") +
                                R"("],"gone":[],"error":"could not move to Trash: the restore record of )" + at("data/b") +
                                R"( is empty: No space left on device","held":[],"unrecorded":[")" + at("data/b") +
                                R"("]})"));
  EXPECT_EQ(trash_.asked, (std::vector<std::string>{at("data/a.txt"), at("data/b")}));
  EXPECT_EQ(live_rows(), (std::vector<uint64_t>{0, 3}));
  EXPECT_FALSE(results_empty());
}

}  // namespace
}  // namespace files
