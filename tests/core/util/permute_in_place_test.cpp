#include "core/util/permute_in_place.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

namespace {

struct Item {
  uint64_t id;
  uint32_t tag;
};

// Each permutation is applied on 1 and on 8 threads and must give items[k] == old items[from[k]].
void expect_permuted(const std::vector<uint32_t>& from) {
  for (unsigned threads : {1u, 8u}) {
    std::vector<Item> items(from.size());
    for (size_t i = 0; i < items.size(); ++i) items[i] = {i * 7 + 1, uint32_t(i)};
    util::permute_in_place(items.data(), from.data(), items.size(), threads);
    for (size_t k = 0; k < from.size(); ++k) {
      ASSERT_EQ(items[k].id, from[k] * 7 + 1) << "position " << k << ", " << threads << " threads";
      ASSERT_EQ(items[k].tag, from[k]);
    }
  }
}

std::vector<uint32_t> identity(size_t n) {
  std::vector<uint32_t> v(n);
  std::iota(v.begin(), v.end(), 0);
  return v;
}

TEST(PermuteInPlace, RandomPermutations) {
  std::mt19937 rng(7);
  for (size_t n : {0, 1, 2, 3, 1000, 300'000}) {
    std::vector<uint32_t> from = identity(n);
    std::shuffle(from.begin(), from.end(), rng);
    expect_permuted(from);
  }
}

// One cycle through every position: many threads walk arcs of it and meet at each other's starts.
TEST(PermuteInPlace, OneCycleThroughEverything) {
  const size_t n = 200'000;
  std::vector<uint32_t> order = identity(n);
  std::shuffle(order.begin(), order.end(), std::mt19937(3));
  std::vector<uint32_t> from(n);
  for (size_t i = 0; i < n; ++i) from[order[i]] = order[(i + 1) % n];
  expect_permuted(from);
}

// Fixed points, swaps and a reversal mixed.
TEST(PermuteInPlace, FixedPointsSwapsAndReversal) {
  const size_t n = 100'000;
  std::vector<uint32_t> from = identity(n);
  for (size_t i = 0; i + 1 < n / 2; i += 4) std::swap(from[i], from[i + 1]);
  std::reverse(from.begin() + n / 2, from.end());
  expect_permuted(from);
}

}  // namespace
