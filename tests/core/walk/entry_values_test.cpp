#include "core/walk/entry_values.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(EntryValues, Times) {
  struct Case {
    int64_t seconds, nanoseconds, bulk, listing;
  };
  const Case cases[] = {
      {0, 0, 0, 0},
      {1'700'000'000, 999'999'999, 1'700'000'000'999, 1'700'000'000'999},
      {-1, 500'000'000, -500, 0},  // half a second before 1970
      {-86'401, 500'000'000, -86'400'500, 0},
      {kMax / 1000 + 1, 0, kMax, kMax},
      {kMax / 1000, 999'999'999, kMax, kMax},
      {kMin / 1000 - 1, 0, kMin, 0},
      {5, 1'000'000'000, 6'000, 0},  // nanoseconds out of range
  };
  for (const Case& c : cases) {
    EXPECT_EQ(walk::mtime_ms(c.seconds, c.nanoseconds), c.bulk) << c.seconds << "." << c.nanoseconds;
    EXPECT_EQ(walk::mtime_ms_since_1970(c.seconds, c.nanoseconds), c.listing) << c.seconds << "." << c.nanoseconds;
  }
  EXPECT_EQ(walk::blocks_to_bytes(8), 4096u);
  EXPECT_EQ(walk::blocks_to_bytes(std::numeric_limits<uint64_t>::max() / 256), std::numeric_limits<uint64_t>::max());
}

}  // namespace
