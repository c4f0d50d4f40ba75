#include "live/inotify_watcher.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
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

// The most descriptors the process had open at any of the opens that placing the watches made.
struct PeakOpen {
  std::mutex mutex;
  size_t peak = 0;

  static size_t open_now() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
  }
  live::FolderCalls calls() {
    live::FolderCalls calls = live::FolderCalls::system();
    calls.openat = [this](int dir_fd, const char* name, int flags) {
      const int fd = ::openat(dir_fd, name, flags);
      std::lock_guard lock(mutex);
      peak = std::max(peak, open_now());
      return fd;
    };
    return calls;
  }
};

// A watcher of `root` whose opens are recorded, and the loop its placement runs on.
struct Watching {
  explicit Watching(const std::string& root, std::optional<live::FolderCalls> calls = std::nullopt,
                    unsigned instances = live::WatchInstances::wanted())
      : clock(ids.path() + "/events.hwm"),
        batcher(1s, [](const std::vector<live::Event>&) {}, clock, [](uint32_t) { return std::string(); }),
        watcher(root, batcher, live::InotifyWatcher::add_watch_by_fd, calls ? *calls : opened.calls(), instances) {}

  TempDir ids;
  live::EventClock clock;
  live::EventBatcher batcher;
  OpenedNames opened;
  live::InotifyWatcher watcher;
  live::RunLoop loop;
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

    Watching w(tree.root());
    ASSERT_TRUE(w.watcher.ready());
    if (c.points_below) w.watcher.follow_mounts(c.points_below);
    ASSERT_EQ(w.watcher.place(std::nullopt, w.loop.stop_handle()), live::InotifyWatcher::Placed::kAll);

    EXPECT_EQ(w.opened.count("kernel"), c.kernel_opened);
    EXPECT_EQ(w.opened.count("plain"), 1u);
    EXPECT_EQ(w.opened.count("inner"), 1u);
    EXPECT_EQ(w.watcher.watch_count(), 4u);  // the root, d, d/plain and d/plain/inner
  }
}

// The table read before the first placement says nothing of the folders made after it: the
// folders that their events bring are examined before they are opened.
TEST(InotifyWatcher, FoldersMadeAfterThePlacementAreExaminedBeforeTheyAreOpened) {
  live_testing::Tree tree;
  tree.mkdir("d");
  Watching w(tree.root());
  ASSERT_TRUE(w.watcher.ready());
  w.watcher.follow_mounts(std::vector<std::string>{});
  ASSERT_EQ(w.watcher.place(std::nullopt, w.loop.stop_handle()), live::InotifyWatcher::Placed::kAll);
  tree.mkdir("d/n/x/kernel");
  const live_testing::Mount proc("proc", tree.at("d/n/x/kernel"));
  if (!proc.mounted) GTEST_SKIP() << "cannot mount here: " << std::strerror(errno);

  w.watcher.drain();
  EXPECT_EQ(w.opened.count("x"), 1u);
  EXPECT_EQ(w.opened.count("kernel"), 0u);
  EXPECT_EQ(w.watcher.watch_count(), 4u);  // the root, d, d/n and d/n/x
}

// The watches are spread over several instances, and a rename between two folders watched on
// different ones, the arrival's read first, still moves the folder's node with its watches:
// nothing below it is opened again.
TEST(InotifyWatcher, AFolderMovedBetweenFoldersOnTwoInstancesKeepsItsWatches) {
  constexpr unsigned kInstances = 4;
  const live::WatchInstances choice(kInstances);  // the same count picks the same instances
  live_testing::Tree tree;
  const auto instance_of = [&](const std::string& rel) {
    struct stat st{};
    ::stat(tree.at(rel).c_str(), &st);
    return choice.of_inode(st.st_ino);
  };
  // Folders made one after another may get inode numbers that all pick one instance: more are
  // made until two of them are on different ones.
  std::vector<std::string> parents;
  bool spread = false;
  for (int i = 0; parents.size() < 16 || !spread; ++i) {
    ASSERT_LT(i, 4096) << "no two folders on different instances";
    parents.push_back("p" + std::to_string(i));
    tree.mkdir(parents.back());
    spread = spread || instance_of(parents.back()) != instance_of(parents.front());
  }
  std::sort(parents.begin(), parents.end(), [&](const auto& a, const auto& b) { return instance_of(a) < instance_of(b); });
  const std::string& to = parents.front();
  const std::string& from = parents.back();
  ASSERT_LT(instance_of(to), instance_of(from));
  tree.mkdir(from + "/moved/a/deep");
  tree.mkdir(from + "/moved/b");
  Watching w(tree.root(), std::nullopt, kInstances);
  ASSERT_EQ(w.watcher.place(std::nullopt, w.loop.stop_handle()), live::InotifyWatcher::Placed::kAll);
  const size_t watches = w.watcher.watch_count();
  EXPECT_EQ(watches, 1 + parents.size() + 4);

  tree.rename(from + "/moved", to + "/moved");
  w.watcher.drain();
  EXPECT_EQ(w.watcher.watch_count(), watches);
  for (const char* below : {"moved", "a", "deep", "b"}) EXPECT_EQ(w.opened.count(below), 1u) << below;
  tree.mkdir(to + "/moved/a/deep/new");  // the moved folders are still watched
  w.watcher.drain();
  EXPECT_EQ(w.watcher.watch_count(), watches + 1);
}

// A placement holds at most held_folders() descriptors, whatever the tree: here, under a low
// open-file limit, a tree two wide at each of ten levels, whose depth-first walk would otherwise
// keep some 250 folders open with subfolders still to visit.
TEST(InotifyWatcher, APlacementHoldsABoundedNumberOfDescriptors) {
  struct LowLimit {  // the test's limit, and the process's own again at its end
    rlimit before{};
    LowLimit() {
      ::getrlimit(RLIMIT_NOFILE, &before);
      rlimit low = before;
      low.rlim_cur = std::min<rlim_t>(before.rlim_max, 1536);
      ::setrlimit(RLIMIT_NOFILE, &low);
    }
    ~LowLimit() { ::setrlimit(RLIMIT_NOFILE, &before); }
  } limit;
  const size_t bound = live::InotifyWatcher::held_folders();
  live_testing::Tree tree;
  constexpr int kLevels = 10;
  for (int leaf = 0; leaf < 1 << kLevels; ++leaf) {
    std::string path;
    for (int level = kLevels - 1; level >= 0; --level)
      path += (path.empty() ? "" : "/") + std::to_string((leaf >> level) & 1);
    tree.mkdir(path);
  }
  PeakOpen peak;
  {
    Watching w(tree.root(), peak.calls());
    const size_t open_before = PeakOpen::open_now();
    ASSERT_EQ(w.watcher.place(std::nullopt, w.loop.stop_handle()), live::InotifyWatcher::Placed::kAll);
    EXPECT_EQ(w.watcher.watch_count(), size_t(2 << kLevels) - 1);  // the root and every folder
    EXPECT_LE(peak.peak, open_before + bound) << "held folders: at most " << bound;
  }
}

}  // namespace
