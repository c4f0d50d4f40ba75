#include "shell/single_instance/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/single_instance/second_instance.h"
#include "shell/single_instance/wire.h"
#include "support/saved_env.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using single_instance::Handover;

// What the running instance was handed, filled on the listener's thread.
struct Received {
  std::mutex mutex;
  std::vector<Handover> handovers;
  single_instance::Handler handler() {
    return [this](std::vector<std::string> args, std::string cwd) {
      std::lock_guard lock(mutex);
      handovers.push_back({std::move(args), std::move(cwd)});
    };
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return handovers.size();
  }
};

int connect_to(const fs::path& socket_path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_path.c_str());
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

// Sends raw bytes as a peer would and reports whether the listener answered before closing.
bool answered(const fs::path& dir, const std::string& bytes) {
  const int fd = connect_to(dir / "instance.sock");
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  char reply = 0;
  const bool got = ::recv(fd, &reply, 1, 0) == 1;
  ::close(fd);
  return got;
}

TEST(SingleInstance, SecondLaunchHandsOverAndStartsNothing) {
  const TempDir temp;
  const testing_support::SavedEnv saved("XDG_RUNTIME_DIR"), saved_data("XDG_DATA_HOME");
  ::setenv("XDG_RUNTIME_DIR", temp.path().c_str(), 1);
  ::setenv("XDG_DATA_HOME", temp.sub("data").c_str(), 1);
  Received received;
  single_instance::Claim first = single_instance::claim({"/bin/sw"}, "/", received.handler());
  ASSERT_FALSE(first.handed_over);
  ASSERT_NE(first.listener, nullptr);

  // The second launch, on a thread of its own as another process would be.
  single_instance::Claim second;
  std::thread launch([&] {
    second = single_instance::claim({"/bin/sw", "--hidden", "a b"}, "/home/u", [](auto, auto) { FAIL(); });
  });
  launch.join();
  EXPECT_TRUE(second.handed_over);
  EXPECT_EQ(second.listener, nullptr);
  ASSERT_EQ(received.count(), 1u);
  EXPECT_EQ(received.handovers[0].args, (std::vector<std::string>{"/bin/sw", "--hidden", "a b"}));
  EXPECT_EQ(received.handovers[0].cwd, "/home/u");

  struct stat info {};
  ASSERT_EQ(::stat((temp.path() + "/seekwell").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // Once the first instance is gone, the next launch becomes the running one.
  first.listener.reset();
  EXPECT_FALSE(single_instance::try_hand_over({"/bin/sw"}, "/"));
  EXPECT_NE(single_instance::start_listener(received.handler()), nullptr);
}

// A second launch on the same home whose runtime folder differs from the first's, or is unset (a
// `su` shell, SSH, cron), is another process that still finds the first through the application
// folder and hands over, also when the application folder's path is too long for a socket.
TEST(SingleInstance, ALaunchWithAnotherRuntimeFolderFindsTheFirst) {
  struct Case {
    const char* label;
    std::string data_home;       // relative to the fixture
    const char* second_runtime;  // relative; null: unset
  };
  const Case cases[] = {
      {"another runtime folder", "data", "run2"},
      {"no runtime folder", "data", nullptr},
      {"a home too long for a socket, no runtime folder", "data/" + std::string(110, 'd'), nullptr},
  };
  for (const Case& c : cases) {
    const TempDir temp;
    const testing_support::SavedEnv saved("XDG_RUNTIME_DIR"), saved_data("XDG_DATA_HOME");
    ::setenv("XDG_DATA_HOME", temp.sub(c.data_home).c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", temp.sub("run1").c_str(), 1);
    Received received;
    const single_instance::Claim first = single_instance::claim({"/bin/sw"}, "/", received.handler());
    ASSERT_NE(first.listener, nullptr) << c.label;

    const pid_t second = ::fork();
    if (second == 0) {
      if (c.second_runtime) ::setenv("XDG_RUNTIME_DIR", temp.sub(c.second_runtime).c_str(), 1);
      else ::unsetenv("XDG_RUNTIME_DIR");
      ::_exit(single_instance::try_hand_over({"/bin/sw", "--hidden"}, "/home/u") ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(second, &status, 0), second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.label;
    ASSERT_EQ(received.count(), 1u) << c.label;
    EXPECT_EQ(received.handovers[0].args, (std::vector<std::string>{"/bin/sw", "--hidden"})) << c.label;
  }
}

TEST(SingleInstance, StaleSocketIsTakenOver) {
  const TempDir temp;
  const fs::path dir = temp.sub("seekwell");
  fs::create_directory(dir);
  {  // a socket file whose process is gone: bound once, never unlinked
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (dir / "instance.sock").c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  EXPECT_FALSE(single_instance::try_hand_over({"/bin/sw"}, "/", dir));
  Received received;
  const auto listener = single_instance::start_listener(received.handler(), dir);
  ASSERT_NE(listener, nullptr);
  EXPECT_TRUE(single_instance::try_hand_over({"/bin/sw", "x"}, "/", dir));
  EXPECT_EQ(received.count(), 1u);
  // A live instance keeps its place.
  EXPECT_EQ(single_instance::start_listener(received.handler(), dir), nullptr);
  EXPECT_TRUE(single_instance::try_hand_over({"/bin/sw"}, "/", dir));
}

TEST(SingleInstance, PeerOfAnotherUserIsRefused) {
  const TempDir temp;
  const fs::path dir = temp.sub("seekwell");
  Received received;
  const auto listener = single_instance::start_listener(
      received.handler(), dir, [](int) -> std::optional<uid_t> { return ::geteuid() + 1; });
  ASSERT_NE(listener, nullptr);
  EXPECT_FALSE(single_instance::try_hand_over({"/bin/sw"}, "/", dir));
  const auto unknown = single_instance::start_listener(
      received.handler(), temp.sub("other"), [](int) -> std::optional<uid_t> { return std::nullopt; });
  EXPECT_FALSE(single_instance::try_hand_over({"/bin/sw"}, "/", temp.sub("other")));
  EXPECT_EQ(received.count(), 0u);
}

TEST(SingleInstance, BadMessagesAreRefusedAndTheListenerGoesOn) {
  const TempDir temp;
  const fs::path dir = temp.sub("seekwell");
  Received received;
  const auto listener = single_instance::start_listener(received.handler(), dir);
  ASSERT_NE(listener, nullptr);
  const std::string good = *single_instance::encode_handover({{"/bin/sw"}, "/"});
  const std::string bad[] = {
      "",
      "\x01\x00",
      std::string("\x00\x00\x00\x00", 4),
      std::string("\x01\x00\x00\x00\xff\xff\xff\xff", 8),
      good.substr(0, good.size() - 1),
      good + "x",
  };
  for (const std::string& bytes : bad) EXPECT_FALSE(answered(dir, bytes)) << testing::PrintToString(bytes);
  EXPECT_EQ(received.count(), 0u);
  EXPECT_TRUE(answered(dir, good));
  EXPECT_EQ(received.count(), 1u);
}

TEST(SingleInstance, NoPlaceNoSingleInstance) {
  Received received;
  EXPECT_FALSE(single_instance::try_hand_over({"/bin/sw"}, "/", std::nullopt));
  EXPECT_EQ(single_instance::start_listener(received.handler(), std::nullopt), nullptr);
  const TempDir temp;
  const fs::path too_long = temp.sub(std::string(120, 'd'));
  EXPECT_EQ(single_instance::start_listener(received.handler(), too_long), nullptr);
  EXPECT_FALSE(single_instance::try_hand_over({"/bin/sw"}, "/", too_long));
}

TEST(SingleInstance, FolderIsClosedToOthers) {
  const TempDir temp;
  const fs::path dir = temp.sub("seekwell");
  fs::create_directory(dir);
  fs::permissions(dir, fs::perms(0755));
  Received received;
  ASSERT_NE(single_instance::start_listener(received.handler(), dir), nullptr);
  struct stat info {};
  ASSERT_EQ(::stat(dir.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(SecondInstance, LogsTheArgumentsThenFrontsTheMainWindow) {
  EXPECT_EQ(single_instance::second_instance_line(std::vector<std::string>{"/bin/sw", "--hidden", "a\"b"}),
            "single-instance: a second launch deferred to us (its args: [\"--hidden\", \"a\\\"b\"]); "
            "fronting window");
  EXPECT_EQ(single_instance::second_instance_line(std::vector<std::string>{}),
            "single-instance: a second launch deferred to us (its args: []); fronting window");

  const TempDir temp;
  const testing_support::SavedEnv saved("XDG_DATA_HOME");
  ::setenv("XDG_DATA_HOME", temp.path().c_str(), 1);
  int shown = 0;
  single_instance::second_instance_handler([&] { ++shown; }, std::vector<std::string>{"/bin/sw", "x"},
                                           "/tmp");
  EXPECT_EQ(shown, 1);
  std::ifstream log(temp.sub("Brambleway/Seekwell/updater.log"));
  std::string line;
  std::getline(log, line);
  EXPECT_TRUE(line.ends_with(
      "] single-instance: a second launch deferred to us (its args: [\"x\"]); fronting window"))
      << line;
}

}  // namespace

// A second launch hands its arguments only to a process of its own user: a listener that the
// credential check finds to be another user's gets nothing, not even a connection's message.
TEST(SingleInstance, HandOverNeverReachesAnotherUsersProcess) {
  const TempDir temp;
  const fs::path dir = temp.sub("seekwell");
  Received received;
  const auto listener = single_instance::start_listener(received.handler(), dir);
  ASSERT_NE(listener, nullptr);
  const single_instance::Credentials other_peer{::geteuid(), [](int) -> std::optional<uid_t> { return ::geteuid() + 1; }};
  const single_instance::Credentials unknown_peer{::geteuid(), [](int) -> std::optional<uid_t> { return std::nullopt; }};
  EXPECT_FALSE(single_instance::try_hand_over({"/bin/sw", "secret-arg"}, "/", dir, other_peer));
  EXPECT_FALSE(single_instance::try_hand_over({"/bin/sw", "secret-arg"}, "/", dir, unknown_peer));
  EXPECT_EQ(received.count(), 0u);
  EXPECT_TRUE(single_instance::try_hand_over({"/bin/sw"}, "/", dir));
  EXPECT_EQ(received.count(), 1u);
}

// A folder that is not the user's, as in a shared runtime folder where another user made
// "seekwell" first (seen here through a user id that does not own it) or a symbolic link to such
// a folder, is not used: nothing is handed over through it and the launch starts on its own,
// without a listener of its own there.
TEST(SingleInstance, AFolderNotOfTheUserIsNotUsed) {
  const TempDir temp;
  const fs::path theirs = temp.sub("theirs");
  Received received;
  const auto their_listener = single_instance::start_listener(received.handler(), theirs);
  ASSERT_NE(their_listener, nullptr);
  const fs::path link = temp.sub("link");
  fs::create_directory_symlink(theirs, link);
  const single_instance::Credentials other_user{::geteuid() + 1, [](int) -> std::optional<uid_t> { return ::geteuid() + 1; }};

  struct Case {
    const char* label;
    fs::path dir;
    single_instance::Credentials credentials;
  };
  const Case cases[] = {{"another user's folder", theirs, other_user}, {"a symbolic link", link, {}}};
  for (const Case& c : cases) {
    EXPECT_FALSE(single_instance::try_hand_over({"/bin/sw", "x"}, "/", c.dir, c.credentials)) << c.label;
    const single_instance::Claim claim =
        single_instance::claim({"/bin/sw", "x"}, "/", [](auto, auto) { FAIL(); }, c.dir, c.credentials);
    EXPECT_FALSE(claim.handed_over) << c.label;
    EXPECT_EQ(claim.listener, nullptr) << c.label;
  }
  EXPECT_EQ(received.count(), 0u);
  EXPECT_EQ(platform::foreign_folder_fault(link, ::geteuid()), link.string() + " is a symbolic link");
  EXPECT_EQ(platform::foreign_folder_fault(theirs, ::geteuid() + 1), theirs.string() + " belongs to another user");
  EXPECT_EQ(platform::foreign_folder_fault(theirs, ::geteuid()), std::nullopt);
}
