// restart_app: the successor's arguments, the two failures, and the exit asked for only on success;
// quit_app: the exit alone.
#include "main/quit/restart_command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace quit {
namespace {

using Path = std::variant<std::string, std::string>;

// Records what the Relauncher's three callbacks receive. The path callback returns path, the spawn
// callback stores the program and its arguments and returns spawn_error, and the exit callback
// counts calls.
struct FakeSystem {
  // Both alternatives are strings, so only std::in_place_index tells them apart: index 0 is the
  // program's path and index 1 is an error message.
  Path path;
  std::optional<std::string> spawn_error;
  std::string spawned;
  std::vector<std::string> args;
  int exits = 0;

  // The callbacks capture this, so the FakeSystem must outlive the Relauncher it returns.
  Relauncher relauncher() {
    return {[this] { return path; },
            [this](const std::string& program, const std::vector<std::string>& a) {
              spawned = program;
              args = a;
              return spawn_error;
            },
            [this] { ++exits; }};
  }
};

// On success the successor gets --restart-wait followed by this process's pid, exit is asked for
// once, and the answer is null.
TEST(RestartApp, StartsTheSuccessorWithThisPidThenAsksToExit) {
  FakeSystem fake{Path(std::in_place_index<0>, "/opt/seekwell/seekwell"), std::nullopt, {}, {}};
  EXPECT_EQ(quit::restart_app(fake.relauncher()), reply::Answer::null());
  EXPECT_EQ(fake.spawned, "/opt/seekwell/seekwell");
  EXPECT_EQ(fake.args, (std::vector<std::string>{"--restart-wait", std::to_string(::getpid())}));
  EXPECT_EQ(fake.exits, 1);
}

// A failed path lookup passes its message through unchanged, while a failed spawn is prefixed with
// "could not relaunch: ". Neither case asks to exit.
TEST(RestartApp, FailuresKeepTheApplicationRunning) {
  struct Case {
    Path path;
    std::optional<std::string> spawn_error;
    std::string message;
  } cases[] = {
      {Path(std::in_place_index<1>, "No such file or directory"), std::nullopt, "No such file or directory"},
      {Path(std::in_place_index<0>, "/gone"), "Permission denied", "could not relaunch: Permission denied"},
  };
  for (const Case& c : cases) {
    FakeSystem fake{c.path, c.spawn_error, {}, {}};
    EXPECT_EQ(quit::restart_app(fake.relauncher()), reply::Answer::failure(c.message));
    EXPECT_EQ(fake.exits, 0) << c.message;
  }
}

TEST(QuitApp, AsksToExitAndStartsNothing) {
  FakeSystem fake{Path(std::in_place_index<0>, "/opt/seekwell/seekwell"), std::nullopt, {}, {}};
  EXPECT_EQ(quit::quit_app(fake.relauncher()), reply::Answer::null());
  EXPECT_EQ(fake.exits, 1);
  EXPECT_TRUE(fake.spawned.empty());
}

// The real spawn reports the error text for a program that does not exist, and the real path
// lookup gives an absolute path.
TEST(RestartApp, TheRealSpawnReportsAMissingProgram) {
  const Relauncher real = system_relauncher();
  const std::optional<std::string> error = real.spawn("/nonexistent/seekwell", {"--restart-wait", "1"});
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "No such file or directory");
  EXPECT_EQ(std::get<0>(real.program_path()).front(), '/');
}

// A descriptor opened without close-on-exec (the HTTP server's accepted connections are such)
// must not reach the successor; the standard streams must.
TEST(RestartApp, TheSuccessorGetsOnlyTheStandardStreams) {
  TempDir dir;
  const int loose = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC on purpose
  ASSERT_GE(loose, 0);
  constexpr int kLooseFd = 57;
  // dup2 puts the descriptor at a known number that the script can look for, and the copy does not
  // carry close-on-exec.
  ASSERT_EQ(::dup2(loose, kLooseFd), kLooseFd);  // dup2 leaves close-on-exec off
  ::close(loose);

  const std::string out = dir.sub("fds");
  // The script writes its answer to a .part file and renames it, so the answer file appears only
  // once it is complete.
  const std::string script = "for fd in 2 " + std::to_string(kLooseFd) +
                             "; do if [ -e /proc/self/fd/$fd ]; then echo \"$fd open\"; else echo \"$fd closed\"; fi; done"
                             " > " + out + ".part && mv " + out + ".part " + out;
  ASSERT_EQ(quit::system_relauncher().spawn("/bin/sh", {"-c", script}), std::nullopt);
  // The spawn does not wait: reap children until the successor has written its answer.
  int status = 0;
  // Each pass blocks until one child is reaped. The loop stops once the answer exists, or when
  // waitpid fails because no children are left.
  while (!std::filesystem::exists(out) && ::waitpid(-1, &status, 0) > 0) {
  }
  ::close(kLooseFd);
  std::ifstream in(out);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Standard error is still open in the successor, but the loose descriptor is not.
  EXPECT_EQ(text, "2 open\n" + std::to_string(kLooseFd) + " closed\n");
}

}  // namespace
}  // namespace quit
