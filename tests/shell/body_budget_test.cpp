#include "shell/body_budget.h"

#include <gtest/gtest.h>

#include <optional>
#include <stop_token>
#include <thread>

namespace shell {
namespace {

// Waits, never for a time: until `done` holds.
template <typename Done>
void wait_until(Done done) {
  while (!done()) std::this_thread::yield();
}

// Shares come back when they go; a share above the whole budget waits for all of it, and a
// waiter is let go when the transport stops.
TEST(ShellBodyBudgetTest, SharesWaitForRoomAndStopLetsGo) {
  BodyBudget budget(100);
  std::optional<BodyBudget::Share> first = budget.take(60, {});
  ASSERT_TRUE(first);
  EXPECT_EQ(budget.in_use(), 60u);

  std::optional<BodyBudget::Share> big;
  std::thread waiter([&] { big = budget.take(500, {}); });  // clamped to the whole budget
  wait_until([&] { return budget.waiting() == 1; });
  EXPECT_EQ(budget.in_use(), 60u);
  first.reset();
  waiter.join();
  ASSERT_TRUE(big);
  EXPECT_EQ(budget.in_use(), 100u);

  std::stop_source stop;
  std::optional<BodyBudget::Share> stopped;
  bool returned = false;
  std::thread stopped_waiter([&] {
    stopped = budget.take(1, stop.get_token());
    returned = true;
  });
  wait_until([&] { return budget.waiting() == 1; });
  stop.request_stop();
  stopped_waiter.join();
  EXPECT_TRUE(returned);
  EXPECT_FALSE(stopped);
  big.reset();
  EXPECT_EQ(budget.in_use(), 0u);
}

}  // namespace
}  // namespace shell
