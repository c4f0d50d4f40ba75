/*
 * Tests saving an installed index to the on-disk cache through save_index and save_index_async.
 * Each test checks the standard-error line each save prints, what persist::load_all reads back,
 * and the cache-save events sent to the sink. Every test gets its own data home and its own
 * short-lived state, and installs an index first so that each save call can name the returned
 * volume id. Failures are forced by putting a directory at the save's temporary path, so the save
 * fails and reports the file-system error text.
 */
#include "app/state/cache_save.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

#include "app/reply/json.h"
#include "features/scan/index_commands.h"
#include "app/state/index_set.h"
#include "app/state/recording_sink.h"
#include "app/state/state_for_tests.h"
#include "core/persist/persist.h"
#include "core/persist/test_env.h"
#include "support/index_check.h"

namespace state {
namespace {

namespace fs = std::filesystem;
using testing_support::CapturedLines;
using testing_support::DataHome;

class CacheSaveTest : public ::testing::Test {
 protected:
  // Builds an index holding a single file "a" of 4096 bytes at root and installs it; in a fresh
  // state the first install gets volume 1.
  uint32_t install(const std::string& root) {
    testing_support::IndexBuilder b;
    b.file("a", 1, 4096);
    return install_index(state_, b.build(root)).vol;
  }

  // Declared first, so the data home is in place before the state is built and is torn down after
  // it.
  DataHome home_;
  // Captures the standard-error lines printed from the fixture's construction on; each test
  // compares them exactly.
  CapturedLines lines_;
  const std::unique_ptr<AppState> owned_ = AppStateForTests::make();
  AppState& state_ = *owned_;
  // Records what the App given to each save emits, so the cache-save announcements can be checked.
  testing_support::RecordingSink events_;
};

TEST_F(CacheSaveTest, SavesTheInstalledIndex) {
  const uint32_t vol = install("/r");
  save_index(App{state_, events_}, vol);
  EXPECT_EQ(lines_.lines(), (std::vector<std::string>{"[/r] index cached to disk"}));
  // The single save wrote exactly one cache file, which load_all finds.
  ASSERT_EQ(persist::load_all().size(), 1u);
}

TEST_F(CacheSaveTest, TheLaterOfTwoSavesStays) {
  const uint32_t vol = install("/r");
  save_index(App{state_, events_}, vol);
  // Changing the journal and position between the saves makes the second save's data
  // distinguishable from the first.
  state_.indexes.lock()->at(vol).journal = {{1, 1}};
  state_.indexes.lock()->at(vol).position = 42;
  save_index(App{state_, events_}, vol);
  std::vector<mft::VolumeIndex> loaded = persist::load_all();
  ASSERT_EQ(loaded.size(), 1u);
  // Position 42 with a count of one shows that the later save replaced the earlier file rather
  // than adding a second one.
  EXPECT_EQ(loaded[0].position, 42u);
}

TEST_F(CacheSaveTest, AForgottenVolumeIsNotWritten) {
  // Volume 1 was never installed, so the save prints nothing and never creates the index folder.
  save_index(App{state_, events_}, 1);
  EXPECT_TRUE(lines_.lines().empty());
  EXPECT_FALSE(fs::exists(home_.index_dir()));
}

TEST_F(CacheSaveTest, AFailedSaveSaysWhy) {
  const uint32_t vol = install("/r");
  fs::path temp = *persist::file_for("/r");
  // The temporary path is the cache file's name with the extension "tmp"; a directory there makes
  // the save fail with "File exists".
  temp.replace_extension("tmp");
  fs::create_directories(temp);
  save_index(App{state_, events_}, vol);
  EXPECT_EQ(lines_.lines(), (std::vector<std::string>{"[/r] cache save failed: File exists"}));
}

// A location that could not be cached says so in its summary until a save of it succeeds, and
// the pages hear of each change once.
TEST_F(CacheSaveTest, AFailedSaveStaysInTheLocationsSummaryUntilASaveSucceeds) {
  const uint32_t vol = install("/r");
  fs::path temp = *persist::file_for("/r");
  temp.replace_extension("tmp");
  fs::create_directories(temp);  // in the save's way, as a full disk would be
  save_index(App{state_, events_}, vol);
  // Repeating the failure is not a change, so the events at the end show one failure notice, not
  // two.
  save_index(App{state_, events_}, vol);
  ASSERT_EQ(scan::list_indexed(state_).size(), 1u);
  EXPECT_EQ(scan::list_indexed(state_)[0].cache_error, "File exists");
  // The encoded summary ends with the restored flag followed by the cache error text.
  EXPECT_NE(reply::encode(scan::list_indexed(state_)[0]).find(R"("restored":false,"cache_error":"File exists"})"),
            std::string::npos);

  fs::remove(temp);
  save_index(App{state_, events_}, vol);
  // Only the first successful save clears the error, so only it is announced, with an error of
  // null.
  save_index(App{state_, events_}, vol);
  EXPECT_EQ(scan::list_indexed(state_)[0].cache_error, std::nullopt);
  EXPECT_EQ(reply::encode(scan::list_indexed(state_)[0]).find("cache_error"), std::string::npos);
  // Both events share this payload prefix and differ only in the error value, which is a string or
  // null.
  const std::string told = "{\"vol\":" + std::to_string(vol) + ",\"root\":\"/r\",\"error\":";
  EXPECT_EQ(events_.events(), (std::vector<testing_support::RecordingSink::Event>{
                                  {"cache-save", told + "\"File exists\"}"}, {"cache-save", told + "null}"}}));
}

TEST_F(CacheSaveTest, AsyncSaveRunsOnItsOwnThread) {
  const uint32_t vol = install("/r");
  std::thread saver;
  {
    // While this guard is held, the save cannot take the indexes lock; the call must still return
    // because the runner has started the task on a new thread.
    auto held = state_.indexes.lock();  // the save waits for the lock, the call does not
    save_index_async(App{state_, events_}, vol,
                     [&](std::function<void()> task) { saver = std::thread(std::move(task)); });
    ASSERT_TRUE(saver.joinable());
    EXPECT_TRUE(lines_.lines().empty());
  }
  // The guard was released when the block closed, so the saver can take the lock and finish before
  // the join returns.
  saver.join();
  EXPECT_EQ(lines_.lines(), (std::vector<std::string>{"[/r] index cached to disk"}));
  EXPECT_TRUE(fs::exists(*persist::file_for("/r")));
}

TEST_F(CacheSaveTest, WithoutAThreadTheSaveSaysWhy) {
  const uint32_t vol = install("/r");
  // The runner throws as thread creation does when no thread can be made; the exception's text
  // shows up in the failure line, and no cache file is written.
  save_index_async(App{state_, events_}, vol, [](std::function<void()>) {
    throw std::system_error(EAGAIN, std::generic_category(), "thread");
  });
  EXPECT_EQ(lines_.lines(),
            (std::vector<std::string>{"[/r] cache save failed: thread: Resource temporarily unavailable"}));
  EXPECT_FALSE(fs::exists(*persist::file_for("/r")));
}

}  // namespace
}  // namespace state
