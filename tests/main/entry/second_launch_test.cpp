// Two launches of the real program by one user: the second hands its command line to the first
// and ends, and the first logs what it was handed and stays.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::eventually;
using testing_support::spawn;

// The exit code of `pid` once it has ended within the patience; -1 when it did not end.
int exit_code(pid_t pid) {
  const std::optional<int> status = testing_support::ended_status(pid);
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

class SecondLaunch : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
  }
  void TearDown() override {
    if (first_ > 0 && !ended_) {
      kill(first_, SIGKILL);
      waitpid(first_, nullptr, 0);
    }
  }

  // No display: both launches serve their pages over the loopback transport only.
  std::vector<std::string> program_env() const {
    return {"PATH=" + std::string(std::getenv("PATH")), "HOME=" + home_.path(), "XDG_RUNTIME_DIR=" + runtime_.string()};
  }

  std::string diagnostic_log() const {
    std::ifstream log(fs::path(home_.path()) / ".local/share/Brambleway/Seekwell/updater.log");
    return {std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
  }

  TempDir home_;
  const fs::path runtime_ = fs::path(home_.path()) / "runtime";
  pid_t first_ = -1;
  bool ended_ = false;
};

TEST_F(SecondLaunch, HandsItsArgumentsToTheRunningInstanceAndEnds) {
  first_ = spawn({SEEKWELL_PROGRAM}, program_env());
  ASSERT_GT(first_, 0);
  ASSERT_TRUE(eventually([&] { return fs::exists(runtime_ / "seekwell/instance.sock"); }))
      << "the first launch never listened for later ones";
  ASSERT_TRUE(eventually([&] { return fs::exists(runtime_ / "seekwell/url"); })) << "no page address was written";

  const pid_t second = spawn({SEEKWELL_PROGRAM, "--hidden", "two words", "q\"uote"}, program_env());
  ASSERT_GT(second, 0);
  EXPECT_EQ(exit_code(second), 0);
  EXPECT_EQ(waitpid(first_, nullptr, WNOHANG), 0) << "the first launch ended too";

  const std::string log = diagnostic_log();
  EXPECT_NE(log.find("single-instance: a second launch deferred to us (its args: [\"--hidden\", \"two words\", "
                     "\"q\\\"uote\"]); fronting window\n"),
            std::string::npos)
      << log;

  kill(first_, SIGTERM);
  EXPECT_EQ(exit_code(first_), 0);
  ended_ = true;
  // The instance that ended left no socket that a later launch would try to hand over to.
  EXPECT_FALSE(fs::exists(runtime_ / "seekwell/instance.sock"));
  EXPECT_FALSE(fs::exists(runtime_ / "seekwell/url")) << "the address of an ended run was left behind";
}

}  // namespace
