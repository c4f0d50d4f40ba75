// The exit saves and the shutdown lock.
#include "main/quit/exit_sequence.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "base/platform.h"
#include "app/state/index_set.h"
#include "app/state/state_for_tests.h"
#include "core/persist/persist.h"
#include "core/persist/test_env.h"
#include "support/index_check.h"

namespace quit {
namespace {

using testing_support::CapturedLines;
using testing_support::DataHome;

// Reads the whole updater.log from the application folder; when the file does not exist, nothing
// is copied and the result is an empty string.
std::string log_text() {
  std::ifstream in(*platform::app_folder() / "updater.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Counts matches by restarting the search one past each hit, so overlapping matches count too:
// "aaa" holds "aa" twice.
size_t count(const std::string& text, std::string_view piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

class ExitSequenceTest : public ::testing::Test {
 protected:
  void install(const std::string& root) {
    testing_support::IndexBuilder b;
    b.file("a", 1, 4096);
    state::install_index(state_, b.build(root));
  }
  // Each call returns 7 more than the one before (7, 14, 21, 28), so the duration the test expects
  // in each run's goodbye line is 7.
  int64_t fixed_clock() { return ticks_ += 7; }

  DataHome home_;
  CapturedLines lines_;
  const std::unique_ptr<state::AppState> owned_ = state::AppStateForTests::make();
  state::AppState& state_ = *owned_;
  int64_t ticks_ = 0;
};

// With three indexes installed, two runs still leave exactly three caches, so the second run
// rewrites the same caches rather than adding new ones. Each run logs one start line and one
// goodbye line, and nothing reaches the captured lines while every save succeeds.
TEST_F(ExitSequenceTest, TwoRunsWriteEveryCacheAndTwoPairsOfLines) {
  for (const char* root : {"/r1", "/r2", "/r3"}) install(root);
  const auto clock = [this] { return fixed_clock(); };
  run_exit_sequence(state_, clock);
  run_exit_sequence(state_, clock);

  EXPECT_EQ(persist::load_all().size(), 3u);
  const std::string log = log_text();
  EXPECT_EQ(count(log, "exit: saving index caches\n"), 2u) << log;
  EXPECT_EQ(count(log, "exit: caches saved in 7 ms; goodbye\n"), 2u) << log;
  EXPECT_TRUE(lines_.lines().empty());
}

TEST_F(ExitSequenceTest, AFailedSaveIsReportedAndTheOthersGoOn) {
  install("/r1");
  install("/r2");
  // A file where the cache folder should be makes every save fail.
  std::filesystem::create_directories(*platform::app_folder());
  // A regular file at the index cache path makes each save fail. The test expects one captured
  // line and one FAILED log line per index, in install order, and a single goodbye line all the
  // same.
  std::ofstream(*persist::index_dir()) << "not a folder";
  run_exit_sequence(state_);

  const std::vector<std::string> lines = lines_.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("[/r1] cache save failed: ")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("[/r2] cache save failed: ")) << lines[1];
  const std::string log = log_text();
  EXPECT_EQ(count(log, "exit: [/r1] cache save FAILED: "), 1u) << log;
  EXPECT_EQ(count(log, "; goodbye\n"), 1u) << log;
}

// Calling mark_shutting_down twice must leave the lock held. A second descriptor opened on the
// same file cannot take it without blocking.
TEST_F(ExitSequenceTest, TheLockIsHeldUntilTheProcessEnds) {
  std::filesystem::create_directories(*platform::app_folder());
  mark_shutting_down();
  mark_shutting_down();  // a second exit event must not fail or release it

  // flock conflicts between open file descriptions, also within one process.
  const int other = ::open(shutdown_lock_path()->c_str(), O_WRONLY);
  ASSERT_GE(other, 0);
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
}

// A successor must never inherit the lock: it would wait on its own descriptor for 60 s.
TEST_F(ExitSequenceTest, TheLockDescriptorIsClosedOnExec) {
  std::filesystem::create_directories(*platform::app_folder());
  mark_shutting_down();
  // Made canonical because the /proc/self/fd links resolve to canonical paths, so the comparison
  // below matches.
  const std::filesystem::path lock = std::filesystem::canonical(*shutdown_lock_path());
  int holders = 0;
  // A link that cannot be read yields an empty path, which never equals the lock, so that
  // descriptor is skipped.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) != lock) continue;
    ++holders;
    EXPECT_NE(::fcntl(std::stoi(entry.path().filename().string()), F_GETFD) & FD_CLOEXEC, 0);
  }
  // At least one descriptor must hold the lock, or the loop above would pass without checking
  // anything.
  EXPECT_GE(holders, 1);
}

// With HOME and XDG_DATA_HOME unset there is no application folder. The test passes only if the
// sequence returns without throwing or crashing.
TEST(ExitSequenceWithoutHome, GoesOnWithoutTheLock) {
  const char* home = ::getenv("HOME");
  const std::string saved = home ? home : "";
  ::unsetenv("HOME");
  ::unsetenv("XDG_DATA_HOME");
  const auto owned = state::AppStateForTests::make();
  run_exit_sequence(*owned);  // nothing to write to, and nothing fails
  if (home) ::setenv("HOME", saved.c_str(), 1);
}

}  // namespace
}  // namespace quit
