/*
 * Checks progress_tick, which turns a walk's entry count, an expected total from an earlier index,
 * the best percentage shown so far and the elapsed seconds into a shown percentage, an estimate
 * flag and an optional ETA. It also checks progress_payload, which writes one tick as JSON with
 * its keys in alphabetical order.
 */
#include "features/scan/progress_estimate.h"

#include <gtest/gtest.h>

#include <optional>

namespace scan {
namespace {

TEST(ProgressTick, FollowsTheEstimateRules) {
  // A percentage of 255 means none is known. As an input it also means the walker gives no
  // percentage of its own.
  const struct {
    const char* what;
    TickInput in;
    uint8_t pct;
    bool est;
    std::optional<uint64_t> eta;
  } cases[] = {
      {"first scan: nothing to estimate against", {250, 255, 0, 0, 0, 10.0}, 255, false, std::nullopt},
      {"250 of 1,000 after 10 s", {250, 255, 0, 1000, 0, 10.0}, 25, true, 30},
      {"more entries than expected", {1500, 255, 0, 1000, 0, 20.0}, 99, true, 0},
      {"under 3 s", {500, 255, 0, 1000, 0, 2.99}, 50, true, std::nullopt},
      {"at 3 s", {500, 255, 0, 1000, 0, 3.0}, 50, true, 3},
      {"below 3 %", {29, 255, 0, 1000, 0, 10.0}, 2, true, std::nullopt},
      {"at 3 %", {30, 255, 0, 1000, 0, 3.0}, 3, true, 97},
      {"building the index", {500, 255, 1, 1000, 0, 10.0}, 50, true, std::nullopt},
      {"never below the best so far", {100, 255, 0, 1000, 40, 10.0}, 40, true, 15},
      {"halves round away from zero", {400, 255, 0, 1000, 0, 5.0}, 40, true, 8},
      {"a walker's own percentage", {10, 60, 0, 1000, 0, 6.0}, 60, false, 4},
  };
  // 250 of 1,000 after 10 s is 25 %, leaving 10 × 75 / 25 = 30 s. A best of 40 lifts 100 entries
  // to 40 %, giving 10 × 60 / 40 = 15 s. 400 entries after 5 s leaves 7.5 s, which rounds to 8.
  for (const auto& c : cases) {
    const Tick tick = progress_tick(c.in);
    EXPECT_EQ(tick.pct, c.pct) << c.what;
    EXPECT_EQ(tick.est, c.est) << c.what;
    EXPECT_EQ(tick.eta_s, c.eta) << c.what;
  }
}

TEST(ProgressTick, RemembersTheBestEstimate) {
  TickInput in{900, 255, 0, 1000, 0, 1.0};
  // Best is fed back into the input, so a later, larger expected total cannot lower the 90 %
  // already shown.
  in.best = progress_tick(in).best;
  EXPECT_EQ(in.best, 90);
  in.expected_total = 2000;  // the lower estimate is not shown
  EXPECT_EQ(progress_tick(in).pct, 90);
}

TEST(ProgressTick, HugeCountsDoNotOverflow) {
  // The ratio is nearly 100 % but still shows 99, as with more entries than expected.
  const Tick tick = progress_tick({UINT64_MAX - 1, 255, 0, UINT64_MAX, 0, 1e300});
  EXPECT_EQ(tick.pct, 99);
  EXPECT_EQ(tick.eta_s, std::optional<uint64_t>(UINT64_MAX));  // clamped
}

TEST(ProgressPayload, KeysInOrder) {
  // eta_s is null when no ETA is known, and pct keeps 255 when there is no estimate.
  EXPECT_EQ(progress_payload(250, progress_tick({250, 255, 0, 1000, 0, 10.0}), 0, "/home/ann"),
            R"({"entries":250,"est":true,"eta_s":30,"pct":25,"phase":0,"root":"/home/ann"})");
  EXPECT_EQ(progress_payload(7, progress_tick({7, 255, 1, 0, 0, 0.0}), 1, "/"),
            R"({"entries":7,"est":false,"eta_s":null,"pct":255,"phase":1,"root":"/"})");
}

}  // namespace
}  // namespace scan
