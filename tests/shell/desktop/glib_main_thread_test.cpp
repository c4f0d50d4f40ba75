#include "shell/desktop/glib_main_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "shell/desktop/desktop_libraries.h"

namespace {

// GLib comes with the desktop's libraries, as in a run with a display.
class GlibMainThread : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    desktop::open_desktop_libraries();
    ASSERT_EQ(desktop::unopened_libraries().gtk, std::nullopt);
  }
};

// Iterates the default main context on this thread until `done` is ready.
template <typename T>
T iterate_until(std::future<T>& done) {
  while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) g_main_context_iteration(nullptr, TRUE);
  return done.get();
}

TEST_F(GlibMainThread, JobsOfOtherThreadsRunOnTheLoopsThreadInOrder) {
  desktop::GlibMainThread main_thread;
  const std::thread::id loop_thread = std::this_thread::get_id();
  std::vector<int> order;
  std::promise<bool> on_loop;
  auto ran = on_loop.get_future();
  std::thread caller([&] {
    main_thread.post([&] { order.push_back(1); });
    const bool called = main_thread.call([&] { order.push_back(2); });
    main_thread.post([&, called] { on_loop.set_value(called && std::this_thread::get_id() == loop_thread); });
  });
  EXPECT_TRUE(iterate_until(ran));
  caller.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  main_thread.close();
}

TEST_F(GlibMainThread, ClosingDropsQueuedJobsAndRefusesLaterOnes) {
  desktop::GlibMainThread main_thread;
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  bool ran = false;
  std::thread([&, held = std::move(held)]() mutable {
    main_thread.post([&ran, held = std::move(held)] { ran = true; });
  }).join();
  EXPECT_FALSE(watch.expired());  // queued, not yet run
  main_thread.close();
  EXPECT_TRUE(watch.expired());  // dropped unrun
  std::thread([&] {
    EXPECT_FALSE(main_thread.post([&ran] { ran = true; }));
    EXPECT_FALSE(main_thread.call([&ran] { ran = true; }));
  }).join();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_FALSE(ran);
}

TEST_F(GlibMainThread, CallerWaitingWhenTheLoopEndsIsReleased) {
  desktop::GlibMainThread main_thread;
  std::promise<bool> answer;
  auto called = answer.get_future();
  // The loop never runs the call's job: whether it was queued before the close (and is
  // released by it) or comes after (and is refused), the caller learns that it did not run.
  std::thread caller([&] { answer.set_value(main_thread.call([] {})); });
  main_thread.close();
  EXPECT_FALSE(called.get());
  caller.join();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace
