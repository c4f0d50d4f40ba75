// The bounded end of a run: what is left after the saves is waited for until the deadline and
// not a moment past it. The clock is the test's: its wait says whether the deadline came first.
#include "main/entry/exit_bound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

namespace {

using entry::ExitClock;

const ExitClock::time_point kDeadline = ExitClock::time_point() + std::chrono::seconds(7);

TEST(ExitBound, ATeardownStillAtWorkByTheDeadlineIsLeftBehind) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Shared: the teardown's thread outlives the call, and may outlive the test.
  const auto finished = std::make_shared<std::atomic<bool>>(false);
  ExitClock::time_point waited_until{};
  const bool ended = entry::teardown_by([released, finished] { released.wait(), *finished = true; }, kDeadline,
                                        [&](std::future<void>&, ExitClock::time_point deadline) {
                                          waited_until = deadline;
                                          return false;  // the deadline came first
                                        });
  EXPECT_FALSE(ended);
  EXPECT_FALSE(*finished) << "the end waited for the teardown";
  EXPECT_EQ(waited_until, kDeadline);
  release.set_value();
}

TEST(ExitBound, ATeardownEndedByTheDeadlineIsJoined) {
  bool finished = false;
  const bool ended = entry::teardown_by([&finished] { finished = true; }, kDeadline,
                                        [](std::future<void>& done, ExitClock::time_point) {
                                          done.wait();
                                          return true;
                                        });
  EXPECT_TRUE(ended);
  EXPECT_TRUE(finished);
}

}  // namespace
