#include "shell/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <system_error>

namespace shell {
namespace {

using namespace std::chrono_literals;

TEST(ShellWorkerPoolTest, BusyThreadsNeverHoldUpANewJob) {
  WorkerPool pool(16);
  std::latch release(1);
  constexpr int kLong = 6;  // long commands and open event streams
  std::atomic<int> started{0};
  for (int i = 0; i < kLong; ++i) {
    pool.run([&] {
      ++started;
      release.wait();
    });
  }
  std::promise<void> quick;
  pool.run([&] { quick.set_value(); });
  // The quick job runs while every earlier job still blocks; the deadline only keeps a broken
  // pool from hanging the suite.
  EXPECT_EQ(quick.get_future().wait_for(30s), std::future_status::ready);
  release.count_down();
  pool.shutdown();
  EXPECT_EQ(started.load(), kLong);
  EXPECT_EQ(pool.threads(), 0u);
}

TEST(ShellWorkerPoolTest, AtTheCapJobsWaitAndStillRun) {
  WorkerPool pool(2);
  std::latch release(1);
  std::atomic<int> ran{0};
  for (int i = 0; i < 5; ++i) {
    pool.run([&] {
      release.wait();
      ++ran;
    });
  }
  EXPECT_EQ(pool.threads(), 2u);
  release.count_down();
  pool.shutdown();  // runs what was queued before it
  EXPECT_EQ(ran.load(), 5);
}

// A job that needs a thread the system will not start is not taken, and the pool goes on: the
// threads it has keep serving, and a later job gets a new thread once one can be started.
TEST(ShellWorkerPoolTest, AJobWithoutAThreadIsRefused) {
  std::atomic<bool> refuse{false};
  WorkerPool pool(8, [&](std::function<void()> work) {
    if (refuse) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return start_thread(std::move(work));
  });
  std::latch release(1);
  EXPECT_TRUE(pool.run([&] { release.wait(); }));
  refuse = true;
  std::atomic<bool> ran{false};
  EXPECT_FALSE(pool.run([&] { ran = true; }));
  EXPECT_EQ(pool.threads(), 1u);
  release.count_down();

  refuse = false;
  std::promise<void> later;
  EXPECT_TRUE(pool.run([&] { later.set_value(); }));
  EXPECT_EQ(later.get_future().wait_for(30s), std::future_status::ready);
  pool.shutdown();
  EXPECT_FALSE(ran.load());
}

}  // namespace
}  // namespace shell
