/*
 * Reads the wall clock, and turns each day count into a fixed millisecond limit once, before any
 * file is tested.
 */
#include "features/analysis/space/space_filters.h"

#include <ctime>

namespace space {

namespace {
constexpr int64_t kDayMs = 86'400'000;
}  // namespace

int64_t wall_clock_ms() {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) return 0;
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

FileFilter::FileFilter(const SpaceFilters& filters, int64_t now_ms) : min_bytes_(filters.min_bytes) {
  // Example: olderDays 3 sets the limit 259,200,000 ms before now.
  if (filters.older_days) older_limit_ = now_ms - int64_t(*filters.older_days) * kDayMs;
  if (filters.younger_days) younger_limit_ = now_ms - int64_t(*filters.younger_days) * kDayMs;
}

}  // namespace space
