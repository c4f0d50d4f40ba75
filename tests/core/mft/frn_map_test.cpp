#include "core/mft/frn_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <random>
#include <unordered_map>

namespace {

using mft::FrnMap;

mft::Rows rows_with_frns(const std::vector<uint64_t>& frns) {
  mft::Rows rows(frns.size());
  for (size_t i = 0; i < frns.size(); ++i) rows[i].frn = frns[i];
  return rows;
}

TEST(FrnMap, BuildChoosesLayoutFromSpread) {
  FrnMap dense, sparse;
  dense.build(rows_with_frns({104, 100, 102, 101}), [](uint32_t) {});
  sparse.build(rows_with_frns({100, uint64_t(1) << 40, 7}), [](uint32_t) {});
  EXPECT_TRUE(dense.is_dense());
  EXPECT_FALSE(sparse.is_dense());
  EXPECT_EQ(dense.find(104), 0u);
  EXPECT_EQ(dense.find(103), FrnMap::kNone);
  EXPECT_EQ(dense.find(99), FrnMap::kNone);
  EXPECT_EQ(sparse.find(uint64_t(1) << 40), 1u);
  EXPECT_EQ(sparse.find(8), FrnMap::kNone);
}

TEST(FrnMap, DuplicateKeepsFirstRowAndReportsTheOthers) {
  std::vector<uint32_t> dropped;
  FrnMap map;
  map.build(rows_with_frns({100, 101, 100, 100}), [&](uint32_t row) { dropped.push_back(row); });
  EXPECT_EQ(map.find(100), 0u);
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(dropped, (std::vector<uint32_t>{2, 3}));
}

// On many threads the first live row of each frn still wins, whichever thread reaches it first,
// and exactly the later ones are reported; deleted rows take no part.
TEST(FrnMap, ParallelBuildKeepsFirstRowOfEachFrn) {
  std::mt19937 rng(9);
  std::vector<uint64_t> frns(200'000);
  for (uint64_t& f : frns) f = 100 + rng() % 150'000;
  mft::Rows rows = rows_with_frns(frns);
  for (size_t i = 0; i < rows.size(); i += 7) rows[i].deleted = true;
  std::unordered_map<uint64_t, uint32_t> first;
  std::vector<uint32_t> expected_dropped;
  for (uint32_t row = 0; row < rows.size(); ++row) {
    if (rows[row].deleted) continue;
    if (!first.emplace(rows[row].frn, row).second) expected_dropped.push_back(row);
  }
  std::mutex mutex;
  std::vector<uint32_t> dropped;
  FrnMap map;
  map.build(rows, [&](uint32_t row) { std::lock_guard lock(mutex); dropped.push_back(row); }, 8);
  std::sort(dropped.begin(), dropped.end());
  EXPECT_EQ(dropped, expected_dropped);
  ASSERT_TRUE(map.is_dense());
  EXPECT_EQ(map.size(), first.size());
  for (const auto& [frn, row] : first) ASSERT_EQ(map.find(frn), row) << frn;
  EXPECT_EQ(map.find(100 + 150'000), FrnMap::kNone);
}

TEST(FrnMap, InsertsIntoAnEmptyMapStayDense) {
  FrnMap map;
  for (uint64_t frn : {100, 101, 103, 102}) map.insert(frn, uint32_t(frn));
  EXPECT_TRUE(map.is_dense());
  EXPECT_EQ(map.find(103), 103u);
  map.insert(99, 1);  // below the base: the layout changes, the contents do not
  EXPECT_FALSE(map.is_dense());
  EXPECT_EQ(map.find(103), 103u);
  EXPECT_EQ(map.find(99), 1u);
}

// Random inserts and erases, including numbers that force the dense layout over to hashing,
// always agree with a reference map.
TEST(FrnMap, AgreesWithReferenceUnderRandomEdits) {
  std::mt19937_64 rng(42);
  for (int round = 0; round < 4; ++round) {
    FrnMap map;
    std::unordered_map<uint64_t, uint32_t> ref;
    for (uint32_t step = 0; step < 20000; ++step) {
      uint64_t frn = (round < 2) ? 100 + rng() % 5000 : rng() % 64 == 0 ? rng() : 100 + rng() % 5000;
      if (rng() % 3 == 0) {
        EXPECT_EQ(map.erase(frn), ref.erase(frn) == 1);
      } else {
        map.insert(frn, step);
        ref[frn] = step;
      }
    }
    ASSERT_EQ(map.size(), ref.size());
    for (const auto& [frn, row] : ref) ASSERT_EQ(map.find(frn), row);
    size_t seen = 0;
    map.for_each([&](uint64_t frn, uint32_t row) {
      ++seen;
      EXPECT_EQ(ref.at(frn), row);
    });
    EXPECT_EQ(seen, ref.size());
  }
}

TEST(U64Map, EraseKeepsProbeRunsReachable) {
  std::mt19937_64 rng(7);
  mft::U64Map<uint64_t> map;
  std::unordered_map<uint64_t, uint64_t> ref;
  for (int step = 0; step < 50000; ++step) {
    // A small key space makes long probe runs and many erasures inside them.
    uint64_t key = rng() % 4096;
    if (step % 97 == 0) key = ~uint64_t{0};  // the free-slot marker is a key like any other
    if (rng() % 2) {
      EXPECT_EQ(map.erase(key), ref.erase(key) == 1);
    } else {
      map[key] += 3;
      ref[key] += 3;
    }
  }
  ASSERT_EQ(map.size(), ref.size());
  for (const auto& [key, value] : ref) ASSERT_EQ(*map.find(key), value) << key;
}

}  // namespace
