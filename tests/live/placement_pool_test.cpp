#include "live/placement_pool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "live/watch_open_folder.h"
#include "live_fixture.h"

namespace {

using platform::UniqueFd;

// The names of the IN_CREATE events queued on `inotify_fd`, by watch.
std::map<int, std::vector<std::string>> created(int inotify_fd) {
  alignas(struct inotify_event) char buffer[65536];
  std::map<int, std::vector<std::string>> names;
  for (ssize_t n; (n = ::read(inotify_fd, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* ev = reinterpret_cast<const struct inotify_event*>(buffer + at);
      at += ssize_t(sizeof(struct inotify_event) + ev->len);
      if (ev->mask & IN_CREATE) names[ev->wd].emplace_back(ev->name);
    }
  }
  return names;
}

// A thread stays in the folder it watched last while its share of a batch lasts: each later watch
// of the batch is still on the folder opened for it, though another folder has taken its name,
// and one refused (not a folder) is not taken for the folder the thread stands in. Once run
// returns, every thread that took part stands where it stood, and the caller's next watch, outside
// a batch, goes back at once.
TEST(PlacementPool, ABatchWatchesTheOpenFoldersAndItsThreadsGoBackAtItsEnd) {
  constexpr size_t kTasks = 256;
  const auto is_file = [](size_t i) { return i % 4 == 3; };
  live_testing::Tree tree;
  std::vector<UniqueFd> opened;
  for (size_t i = 0; i < kTasks; ++i) {
    const std::string name = std::to_string(i);
    if (is_file(i)) {
      tree.write(name, 1);
      opened.emplace_back(::open(tree.at(name).c_str(), O_RDONLY | O_CLOEXEC));
      continue;
    }
    tree.mkdir(name);
    opened.emplace_back(::open(tree.at(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    tree.rename(name, name + ".moved");
    tree.mkdir(name);
  }
  const UniqueFd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  const auto before = std::filesystem::current_path();
  struct Watch {
    int wd = -1;
    int error = 0;
  };
  std::vector<Watch> watches(kTasks);
  std::mutex mutex;
  std::set<pid_t> threads;

  live::PlacementPool::shared().run(kTasks, [&](size_t i) {
    watches[i].wd = live::watch_open_folder(inotify.get(), opened[i].get(), IN_CREATE | IN_ONLYDIR);
    watches[i].error = watches[i].wd < 0 ? errno : 0;
    std::lock_guard lock(mutex);
    threads.insert(::gettid());
  });

  for (const pid_t tid : threads)
    EXPECT_EQ(std::filesystem::read_symlink("/proc/self/task/" + std::to_string(tid) + "/cwd"), before)
        << "thread " << tid << " of " << threads.size();
  ASSERT_GE(live::watch_open_folder(inotify.get(), opened[0].get(), IN_CREATE | IN_ONLYDIR), 0);
  EXPECT_EQ(std::filesystem::current_path(), before);
  for (size_t i = 0; i < kTasks; ++i) {
    if (is_file(i)) continue;
    const std::string name = std::to_string(i);
    tree.write(name + "/other", 1);
    tree.write(name + ".moved/seen-" + name, 1);
  }
  const std::map<int, std::vector<std::string>> heard = created(inotify.get());
  for (size_t i = 0; i < kTasks; ++i) {
    SCOPED_TRACE(i);
    if (is_file(i)) {
      EXPECT_EQ(watches[i].wd, -1);
      EXPECT_EQ(watches[i].error, ENOTDIR);
      continue;
    }
    ASSERT_TRUE(heard.contains(watches[i].wd)) << "watch " << watches[i].wd << ": " << std::strerror(watches[i].error);
    EXPECT_EQ(heard.at(watches[i].wd), std::vector<std::string>{"seen-" + std::to_string(i)});
  }
}

// The caller settles every task in order, each after its task finished on whichever thread ran
// it, while the other threads still run the batch: a task run off the caller waits until the task
// before it is settled, which a pool that settled only after the batch would never do. A failed
// settle is the last one, and the failure comes out of run.
TEST(PlacementPool, TheCallerSettlesTheTasksInOrderWhileTheBatchRuns) {
  constexpr size_t kTasks = 2000;
  std::vector<int> result(kTasks, 0);  // plain data: only the pool's ordering makes it visible
  std::vector<size_t> settled;
  std::atomic<size_t> settled_count{0};
  bool each_finished_before_its_settle = true;
  const std::thread::id caller = std::this_thread::get_id();
  bool settled_on_caller = true;
  live::PlacementPool::shared().run(
      kTasks,
      [&](size_t i) {
        if (std::this_thread::get_id() != caller)
          for (size_t seen; (seen = settled_count.load(std::memory_order_acquire)) < i;) settled_count.wait(seen);
        result[i] = int(i) + 1;
      },
      [&](size_t i) {
        each_finished_before_its_settle = each_finished_before_its_settle && result[i] == int(i) + 1;
        settled_on_caller = settled_on_caller && std::this_thread::get_id() == caller;
        settled.push_back(i);
        settled_count.store(i + 1, std::memory_order_release);
        settled_count.notify_all();
      });
  std::vector<size_t> in_order(kTasks);
  for (size_t i = 0; i < kTasks; ++i) in_order[i] = i;
  EXPECT_EQ(settled, in_order);
  EXPECT_TRUE(each_finished_before_its_settle);
  EXPECT_TRUE(settled_on_caller);

  size_t last_settled = 0;
  EXPECT_THROW(live::PlacementPool::shared().run(
                   kTasks, [](size_t) {},
                   [&](size_t i) {
                     last_settled = i;
                     if (i == 10) throw std::runtime_error("settle");
                   }),
               std::runtime_error);
  EXPECT_EQ(last_settled, 10u);
}

}  // namespace
