#include "live/watch_open_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "live_fixture.h"

namespace {

using platform::UniqueFd;

// The names of the IN_CREATE events queued on `inotify_fd` for `wd`.
std::vector<std::string> created_in(int inotify_fd, int wd) {
  alignas(struct inotify_event) char buffer[4096];
  std::vector<std::string> names;
  const ssize_t n = ::read(inotify_fd, buffer, sizeof buffer);
  for (ssize_t at = 0; at < n;) {
    const auto* ev = reinterpret_cast<const struct inotify_event*>(buffer + at);
    at += ssize_t(sizeof(struct inotify_event) + ev->len);
    if (ev->wd == wd && (ev->mask & IN_CREATE)) names.emplace_back(ev->name);
  }
  return names;
}

// The watch is on the folder that was opened, though another folder has taken its name since, and
// the thread stands where it stood.
TEST(WatchOpenFolder, WatchesTheOpenFolderWhereverItsNameLeadsNow) {
  live_testing::Tree tree;
  tree.mkdir("listed");
  const UniqueFd folder(::open(tree.at("listed").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder.valid());
  tree.rename("listed", "moved");
  tree.mkdir("listed");
  const UniqueFd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  const auto before = std::filesystem::current_path();

  const int wd = live::watch_open_folder(inotify.get(), folder.get(), IN_CREATE | IN_ONLYDIR);
  ASSERT_GE(wd, 0) << std::strerror(errno);
  EXPECT_EQ(std::filesystem::current_path(), before);
  tree.write("listed/other", 1);
  tree.write("moved/seen", 1);
  EXPECT_EQ(created_in(inotify.get(), wd), std::vector<std::string>{"seen"});
}

// A new thread shares the working folder of the thread that made it: one made by a thread that
// stands elsewhere in a working folder of its own (as a placement's thread may stand in a folder
// it watched when it makes the pool's threads) stands in the process's after its first watch,
// also when that watch could not enter the folder.
TEST(WatchOpenFolder, GoesBackToTheProcesssWorkingFolderNotToItsMakers) {
  live_testing::Tree tree;
  tree.mkdir("maker");
  tree.mkdir("watched");
  tree.write("file", 1);
  const UniqueFd maker(::open(tree.at("maker").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const UniqueFd watched(::open(tree.at("watched").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const UniqueFd file(::open(tree.at("file").c_str(), O_RDONLY | O_CLOEXEC));
  const UniqueFd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  const auto before = std::filesystem::current_path();
  struct Case {
    const char* what;
    int fd;
    bool watched;
  };
  for (const Case& c : {Case{"a folder", watched.get(), true}, Case{"not a folder", file.get(), false}}) {
    SCOPED_TRACE(c.what);
    std::filesystem::path stands;
    std::thread([&] {
      ASSERT_EQ(::unshare(CLONE_FS), 0) << std::strerror(errno);
      ASSERT_EQ(::fchdir(maker.get()), 0) << std::strerror(errno);
      std::thread([&] {
        EXPECT_EQ(live::watch_open_folder(inotify.get(), c.fd, IN_CREATE | IN_ONLYDIR) >= 0, c.watched);
        stands = std::filesystem::current_path();
      }).join();
    }).join();
    EXPECT_EQ(stands, before);
  }
}

// A refusal leaves the error of the watch itself, whether the folder could be entered or not,
// and the thread where it stood.
TEST(WatchOpenFolder, ARefusalLeavesTheWatchsOwnError) {
  live_testing::Tree tree;
  tree.mkdir("folder");
  tree.write("file", 1);
  const UniqueFd folder(::open(tree.at("folder").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const UniqueFd file(::open(tree.at("file").c_str(), O_RDONLY | O_CLOEXEC));
  const UniqueFd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  const auto before = std::filesystem::current_path();
  struct Case {
    const char* what;
    int inotify_fd;
    int fd;
    int error;
  };
  for (const Case& c : {Case{"no inotify instance", -1, folder.get(), EBADF},
                        Case{"not a folder", inotify.get(), file.get(), ENOTDIR}}) {
    SCOPED_TRACE(c.what);
    errno = 0;
    EXPECT_EQ(live::watch_open_folder(c.inotify_fd, c.fd, IN_CREATE | IN_ONLYDIR), -1);
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(std::filesystem::current_path(), before);
  }
}

}  // namespace
