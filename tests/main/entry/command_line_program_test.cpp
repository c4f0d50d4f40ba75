// The real program without a display, asked for its usage and version and given mistaken
// command lines: it answers on the right stream with the right status, and starts nothing (no
// application folder, no instance socket, no page address).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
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

struct Ran {
  int status = -1;  // the exit status; -1 when it did not end by itself
  std::string out, err;
};

std::string file_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CommandLineProgram : public testing::Test {
 protected:
  Ran run(std::vector<std::string> args) {
    args.insert(args.begin(), SEEKWELL_PROGRAM);
    const fs::path out = fs::path(temp_.path()) / "out", err = fs::path(temp_.path()) / "err";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = testing_support::spawn(args, env(), &files);
    posix_spawn_file_actions_destroy(&files);
    Ran ran;
    if (pid <= 0) return ran;
    const std::optional<int> status = testing_support::ended_status(pid);
    if (!status) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    } else if (WIFEXITED(*status)) {
      ran.status = WEXITSTATUS(*status);
    }
    ran.out = file_text(out);
    ran.err = file_text(err);
    return ran;
  }

  // Nothing that a start makes: the application folder, the instance socket, the page address.
  void expect_nothing_started(const std::string& what) const {
    EXPECT_FALSE(fs::exists(home_ / ".local")) << what;
    EXPECT_FALSE(fs::exists(runtime_ / "seekwell")) << what;
  }

 private:
  // No display: a start would serve and wait for a signal.
  std::vector<std::string> env() const {
    return {"PATH=" + std::string(std::getenv("PATH")), "HOME=" + home_.string(),
            "XDG_RUNTIME_DIR=" + runtime_.string()};
  }

  void SetUp() override {
    fs::create_directory(home_);
    fs::create_directory(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
  }

  TempDir temp_;
  const fs::path home_ = fs::path(temp_.path()) / "home";
  const fs::path runtime_ = fs::path(temp_.path()) / "runtime";
};

TEST_F(CommandLineProgram, HelpAndVersionAnswerOnStandardOutput) {
  const struct {
    std::vector<std::string> args;
    std::string starts;
  } cases[] = {
      {{"--help"}, "Usage: seekwell "},
      {{"-h"}, "Usage: seekwell "},
      {{"--hidden", "--help"}, "Usage: seekwell "},
      {{"--version"}, "seekwell " EXPECTED_VERSION "\n"},
  };
  for (const auto& c : cases) {
    const Ran ran = run(c.args);
    EXPECT_EQ(ran.status, 0) << c.args[0];
    EXPECT_TRUE(ran.out.starts_with(c.starts)) << ran.out;
    EXPECT_EQ(ran.err, "") << c.args[0];
    expect_nothing_started(c.args[0]);
  }
}

TEST_F(CommandLineProgram, AMistakeIsAUsageErrorAndStartsNothing) {
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"--frob"}, "seekwell: unknown option '--frob'\n"},
      {{"--hidden", "-x"}, "seekwell: unknown option '-x'\n"},
      {{"--bench"}, "seekwell: option '--bench' needs PATH\n"},
      {{"--hidden", "--restore"}, "seekwell: option '--restore' must come first\n"},
  };
  for (const auto& c : cases) {
    const Ran ran = run(c.args);
    EXPECT_EQ(ran.status, 2) << c.line;
    EXPECT_EQ(ran.out, "") << c.line;
    EXPECT_TRUE(ran.err.starts_with(c.line + "Usage: seekwell ")) << ran.err;
    expect_nothing_started(c.line);
  }
}

}  // namespace
