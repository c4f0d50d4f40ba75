/*
 * Checks a byte budget shared by Shares. grow_to succeeds only while all Shares together stay
 * within the total. A Share gives its bytes back when it ends and carries them when moved. take
 * waits for room, and gives nullopt when the request exceeds the total or its cancel flag is set.
 */
#include "base/memory_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using memory_budget::Budget;
using memory_budget::Share;

TEST(MemoryBudget, SharesNeverSumPastTheTotal) {
  Budget budget(100);
  Share first(budget), second(budget);
  EXPECT_TRUE(first.grow_to(60));
  // 60 plus 50 would be 110 of 100, so the grow fails and second keeps its 0 bytes.
  EXPECT_FALSE(second.grow_to(50));
  EXPECT_EQ(second.bytes(), 0u);
  EXPECT_TRUE(second.grow_to(40));
  EXPECT_EQ(budget.in_use(), 100u);
  first.shrink_to(10);
  EXPECT_TRUE(second.grow_to(90));
  EXPECT_FALSE(first.grow_to(11));
  EXPECT_EQ(budget.peak(), 100u);
}

TEST(MemoryBudget, AShareGoesBackWhenItEndsAndMovesWithItsHolder) {
  Budget budget(100);
  {
    Share held(budget);
    ASSERT_TRUE(held.grow_to(70));
    Share moved(std::move(held));
    EXPECT_EQ(budget.in_use(), 70u);
    Share other(budget);
    other = std::move(moved);
    EXPECT_EQ(budget.in_use(), 70u);
  }
  EXPECT_EQ(budget.in_use(), 0u);
}

TEST(MemoryBudget, ATakeWaitsForRoomThatAnotherShareGivesBack) {
  Budget budget(100);
  std::optional<Share> held = budget.take(80);
  ASSERT_TRUE(held);
  std::optional<Share> taken;
  std::thread waiter([&] { taken = budget.take(50); });
  while (budget.waiting() == 0) std::this_thread::yield();
  held.reset();
  waiter.join();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->bytes(), 50u);
  EXPECT_EQ(budget.peak(), 80u);  // never both at once
}

TEST(MemoryBudget, ATakeThatCanNeverFitOrIsCancelledGivesNone) {
  Budget budget(100);
  EXPECT_EQ(budget.take(101), std::nullopt);
  const std::optional<Share> held = budget.take(100);
  ASSERT_TRUE(held);
  std::atomic<bool> cancel{false};
  std::optional<Share> taken;
  std::thread waiter([&] { taken = budget.take(1, &cancel); });
  while (budget.waiting() == 0) std::this_thread::yield();
  cancel = true;
  waiter.join();
  EXPECT_EQ(taken, std::nullopt);
  EXPECT_EQ(budget.in_use(), 100u);
}

}  // namespace
