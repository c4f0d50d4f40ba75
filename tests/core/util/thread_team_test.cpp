// parallel_for on a lent team: every task once, on the team's threads and no more of them than a
// call asks for, over many calls in a row; helpers join calls made at once or after they slept;
// a call made from inside a task still completes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/util/parallel_for.h"
#include "core/util/thread_team.h"

namespace {

using util::ThreadTeam;

// The distinct threads that ran the tasks of one call, and how often each task ran.
struct Seen {
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::vector<std::atomic<int>> runs;
  explicit Seen(size_t tasks) : runs(tasks) {}
  void note(size_t task) {
    runs[task].fetch_add(1);
    std::lock_guard lock(mutex);
    threads.insert(std::this_thread::get_id());
  }
};

TEST(ThreadTeam, ManyCallsRunEveryTaskOnceOnTheTeamsThreads) {
  ThreadTeam team(4);
  ThreadTeam::Use use(team);
  std::set<std::thread::id> all;
  for (int call = 0; call < 500; ++call) {
    const size_t tasks = 1 + call % 37;
    Seen seen(tasks);
    util::parallel_for(tasks, 4, [&](size_t i) { seen.note(i); });
    for (size_t i = 0; i < tasks; ++i) ASSERT_EQ(seen.runs[i].load(), 1) << "call " << call << " task " << i;
    all.insert(seen.threads.begin(), seen.threads.end());
  }
  EXPECT_LE(all.size(), 4u) << "the same four threads serve every call";
}

// Two tasks that each wait (5 s at most) for the other to start: they end only if a helper runs
// one of them while the caller runs the other.
bool met_in_pairs(unsigned threads) {
  std::atomic<int> started{0};
  std::atomic<bool> met{true};
  util::parallel_for(2, threads, [&](size_t) {
    ++started;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (started.load() < 2)
      if (std::chrono::steady_clock::now() > until) return met.store(false);
  });
  return met.load();
}

TEST(ThreadTeam, HelpersJoinCallsWhetherTheyWereLookingForOneOrAsleep) {
  ThreadTeam team(2);
  ThreadTeam::Use use(team);
  EXPECT_TRUE(met_in_pairs(2));
  EXPECT_TRUE(met_in_pairs(2));  // right after: the helper is still looking for a call
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // long past the look: asleep
  EXPECT_TRUE(met_in_pairs(2));
}

TEST(ThreadTeam, ACallUsesNoMoreThreadsThanItAsksFor) {
  ThreadTeam team(8);
  ThreadTeam::Use use(team);
  for (unsigned threads : {2u, 3u}) {
    Seen seen(64);
    std::atomic<int> inside{0}, most{0};
    util::parallel_for(64, threads, [&](size_t i) {
      const int now = ++inside;
      for (int m = most.load(); now > m && !most.compare_exchange_weak(m, now);) {
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      seen.note(i);
      --inside;
    });
    EXPECT_LE(most.load(), int(threads));
    EXPECT_LE(seen.threads.size(), threads);
  }
}

TEST(ThreadTeam, ACallFromInsideATaskStartsItsOwnHelpers) {
  ThreadTeam team(4);
  ThreadTeam::Use use(team);
  std::atomic<int> inner{0};
  util::parallel_for(4, 4, [&](size_t) {
    // Only the calling thread has the team; from it the team is busy, so this call must not
    // wait for the team.
    util::parallel_for(8, 4, [&](size_t) { ++inner; });
  });
  EXPECT_EQ(inner.load(), 32);
}

TEST(ThreadTeam, TheTeamIsOnlyTheUsingThreadsAndOnlyWhileUsed) {
  ThreadTeam team(2);
  EXPECT_EQ(ThreadTeam::current(), nullptr);
  {
    ThreadTeam::Use use(team);
    EXPECT_EQ(ThreadTeam::current(), &team);
    std::thread([] { EXPECT_EQ(ThreadTeam::current(), nullptr); }).join();
  }
  EXPECT_EQ(ThreadTeam::current(), nullptr);
}

}  // namespace
