#include "app/dispatch/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>

namespace dispatch {
namespace {

TEST(DispatchRuntimeTest, ShutdownRunsQueuedTasksAndDropsLaterOnes) {
  Runtime runtime(2);
  std::atomic<int> ran{0};
  for (int i = 0; i < 100; ++i) runtime.spawn([&] { ++ran; });
  runtime.shutdown();
  EXPECT_EQ(ran.load(), 100);

  auto held = std::make_shared<int>(0);
  runtime.spawn([&ran, held] { ++ran; });
  EXPECT_EQ(held.use_count(), 1);  // dropped unrun, its captures released
  EXPECT_EQ(ran.load(), 100);
}

TEST(DispatchRuntimeTest, JoinReturnsTheResultOrRethrows) {
  Runtime runtime(1);
  EXPECT_EQ(runtime.spawn_blocking([] { return std::string("walked"); }).join(), "walked");
  auto failing = runtime.spawn_blocking([]() -> int { throw std::runtime_error("disk gone"); });
  EXPECT_THROW(
      {
        try {
          failing.join();
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "disk gone");
          throw;
        }
      },
      std::runtime_error);
}

TEST(DispatchRuntimeTest, JobHandedInAfterShutdownFailsItsJoin) {
  Runtime runtime(1);
  runtime.shutdown();
  auto dropped = runtime.spawn_blocking([] { return 1; });
  EXPECT_THROW(dropped.join(), std::future_error);
}

// With one worker, a task that waits for blocking work which needs a second task to run can only
// finish if the waiting task gives up its worker place.
TEST(DispatchRuntimeTest, TaskWaitingForBlockingWorkLendsItsWorker) {
  Runtime runtime(1);
  std::latch quick_ran(1);
  std::promise<std::string> slow_answer;
  runtime.spawn([&] {
    slow_answer.set_value(runtime
                              .spawn_blocking([&] {
                                quick_ran.wait();
                                return std::string("slow done");
                              })
                              .join());
  });
  runtime.spawn([&] { quick_ran.count_down(); });
  EXPECT_EQ(slow_answer.get_future().get(), "slow done");
}

// Two blocking jobs that each wait for the other finish only when both run at once.
TEST(DispatchRuntimeTest, BlockingPoolGrowsForEachWaitingJob) {
  Runtime runtime(1);
  std::latch both(3);
  auto first = runtime.spawn_blocking([&] { both.arrive_and_wait(); });
  auto second = runtime.spawn_blocking([&] { both.arrive_and_wait(); });
  both.arrive_and_wait();
  first.join();
  second.join();
}

}  // namespace
}  // namespace dispatch
