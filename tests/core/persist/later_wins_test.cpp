// Duplicate file numbers in a decoded cache: the later row of each stays, the others keep their
// order, also where the rows are many enough to be looked at on several threads.
#include "core/persist/later_wins.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace persist {
namespace {

struct Case {
  const char* what;
  size_t rows;
  uint64_t step;                                    // frn of row i: 100 + i * step
  std::vector<std::pair<size_t, size_t>> repeats;   // row `second` takes the frn of row `first`
};

mft::RawMap rows_of(const Case& c) {
  mft::RawMap raw;
  std::vector<uint64_t> frns(c.rows);
  for (size_t i = 0; i < c.rows; ++i) frns[i] = 100 + i * c.step;
  for (const auto& [first, second] : c.repeats) frns[second] = frns[first];
  for (size_t i = 0; i < c.rows; ++i) raw.add(frns[i], "n" + std::to_string(i), mft::kRootFrn, i, i, 0, false);
  return raw;
}

TEST(LaterWinsTest, OnlyTheLastRowOfARepeatedFrnStays) {
  const std::vector<Case> cases = {
      {"no repeat, few rows", 10, 1, {}},
      {"no repeat, many rows", 300'000, 1, {}},
      {"no repeat, scattered numbers", 300'000, 1'000'003, {}},
      {"repeat among few rows", 10, 1, {{2, 7}}},
      {"repeat within one part of many rows", 300'000, 1, {{10, 20}}},
      {"repeat across the parts", 300'000, 1, {{0, 299'999}, {150'000, 150'001}}},
      {"repeat among scattered numbers", 300'000, 1'000'003, {{5, 299'000}}},
      // One bitmap for all rows fits, one per thread does not: the marking is on one thread.
      {"no repeat, numbers too far apart for a bitmap per thread", 300'000, 40, {}},
      {"repeat among numbers too far apart for a bitmap per thread", 300'000, 40, {{3, 250'000}}},
  };
  for (const Case& c : cases) {
    mft::RawMap raw = rows_of(c);
    const mft::RawMap before = rows_of(c);
    keep_later_duplicates(raw);
    std::vector<bool> gone(c.rows, false);
    for (const auto& pair : c.repeats) gone[pair.first] = true;
    std::vector<std::string> want;
    for (size_t i = 0; i < c.rows; ++i)
      if (!gone[i]) want.emplace_back(before.name(before.rows()[i]));
    ASSERT_EQ(raw.size(), want.size()) << c.what;
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(raw.name(raw.rows()[i]), want[i]) << c.what << " row " << i;
  }
}

}  // namespace
}  // namespace persist
