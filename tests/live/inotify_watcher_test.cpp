#include "live/inotify_watcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "live_fixture.h"

namespace {

using namespace std::chrono_literals;

// The names that placing the watches opened as folders, from whichever thread opened them.
struct OpenedNames {
  std::mutex mutex;
  std::vector<std::string> names;

  live::FolderCalls calls() {
    live::FolderCalls calls = live::FolderCalls::system();
    calls.openat = [this](int dir_fd, const char* name, int flags) {
      std::lock_guard lock(mutex);
      names.emplace_back(name);
      return ::openat(dir_fd, name, flags);
    };
    return calls;
  }
  size_t count(const std::string& name) { return size_t(std::count(names.begin(), names.end(), name)); }
};

// An automount point is entered (and its volume mounted) by merely opening it as a folder, so
// placing the watches must ask the walker's rule before it opens anything: a pseudo file system
// stands in for one here. With the mount table in hand, a folder with no mount point below its
// parent is opened at once; one the table did not have yet is told by its device once open, and
// left as a scan leaves it.
TEST(InotifyWatcher, NeverOpensAFolderThatAScanNeverEnters) {
  struct Case {
    const char* table;
    std::optional<std::vector<std::string>> points_below;
    size_t kernel_opened;
  };
  const Case cases[] = {
      {"not read", std::nullopt, 0},
      {"read with the mount", std::vector<std::string>{"d/kernel"}, 0},
      {"read before the mount", std::vector<std::string>{}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    live_testing::Tree tree;
    tree.mkdir("d/kernel");
    tree.mkdir("d/plain/inner");
    const live_testing::Mount proc("proc", tree.at("d/kernel"));
    if (!proc.mounted) GTEST_SKIP() << "cannot mount here: " << std::strerror(errno);

    TempDir ids;
    live::EventClock clock(ids.path() + "/events.hwm");
    live::EventBatcher batcher(1s, [](const std::vector<live::Event>&) {}, clock,
                               [](uint32_t) { return std::string(); });
    OpenedNames opened;
    live::InotifyWatcher watcher(tree.root(), batcher, live::InotifyWatcher::add_watch_by_fd, opened.calls());
    ASSERT_TRUE(watcher.ready());
    if (c.points_below) watcher.follow_mounts(c.points_below);
    live::RunLoop loop;
    ASSERT_EQ(watcher.place(std::nullopt, loop.stop_handle()), live::InotifyWatcher::Placed::kAll);

    EXPECT_EQ(opened.count("kernel"), c.kernel_opened);
    EXPECT_EQ(opened.count("plain"), 1u);
    EXPECT_EQ(opened.count("inner"), 1u);
    EXPECT_EQ(watcher.watch_count(), 4u);  // the root, d, d/plain and d/plain/inner
  }
}

}  // namespace
