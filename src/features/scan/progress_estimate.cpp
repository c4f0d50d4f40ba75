/*
 * Turns one tick's walker state into the shown percentage, the estimate flag and the seconds left,
 * then writes them as a JSON payload. The caller carries `best` from one tick to the next.
 */
#include "features/scan/progress_estimate.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/reply/json.h"

namespace scan {

namespace {

constexpr uint8_t kNoPercentage = 255;
constexpr uint8_t kHighestEstimate = 99;
constexpr uint8_t kLowestTimedPercentage = 3;
constexpr double kFirstTimedSecond = 3.0;

uint8_t estimate(uint64_t entries, uint64_t expected_total) {
  // The caller passes expected_total > 0. With uint128, entries × 100 cannot wrap. For example,
  // 450 of 1000 gives 45, and 1200 of 1000 gives 120, which is clamped to 99.
  const auto pct = reply::uint128(entries) * 100 / expected_total;  // cannot overflow
  return uint8_t(std::min<reply::uint128>(pct, kHighestEstimate));
}

// elapsed × (100 − pct) ÷ pct, rounded half away from zero, clamped to the u64 range.
uint64_t seconds_left(double elapsed_s, uint8_t pct) {
  // The caller passes pct ≥ 3, so there is no division by zero. For example, 10 s at 20 % gives 10
  // × 80 / 20 = 40 s.
  const double left = std::round(elapsed_s * (100 - pct) / pct);
  // This also catches NaN.
  if (!(left > 0)) return 0;
  // This is the first double past the uint64_t range; converting it or anything larger would not
  // fit.
  if (left >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return uint64_t(left);
}

}  // namespace

Tick progress_tick(const TickInput& in) {
  Tick tick;
  tick.best = in.best;
  // With no walker byte and no known total, pct stays 255 and `est` is false.
  if (in.pct == kNoPercentage && in.expected_total > 0) {
    tick.best = std::max(in.best, estimate(in.entries, in.expected_total));
    tick.pct = tick.best;
  } else {
    tick.pct = in.pct;
  }
  tick.est = in.pct == kNoPercentage && tick.pct <= 100;
  // Only the walking phase is timed.
  if (in.phase == 0 && tick.pct >= kLowestTimedPercentage && tick.pct <= kHighestEstimate &&
      in.elapsed_s >= kFirstTimedSecond)
    tick.eta_s = seconds_left(in.elapsed_s, tick.pct);
  return tick;
}

std::string progress_payload(uint64_t entries, const Tick& tick, uint8_t phase, std::string_view root) {
  std::string payload;
  reply::Object object(payload);
  object.field("entries", entries)
      .field("est", tick.est)
      .field("eta_s", tick.eta_s)
      .field("pct", unsigned(tick.pct))
      .field("phase", unsigned(phase))
      .field("root", root);
  object.close();
  return payload;
}

}  // namespace scan
