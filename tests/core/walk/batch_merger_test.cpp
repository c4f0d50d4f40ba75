#include "core/walk/batch_merger.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t kRoomRows = 64, kRoomNameBytes = 64 * 16;

std::string name_of(uint64_t frn) { return (frn % 3 ? "File-" : "file-") + std::to_string(frn); }

// Several walkers fill batches, hand them over and take empty ones back, as a walk does; every
// row comes out once with its name, in both ways of keeping names.
TEST(BatchMerger, EveryBatchOfEveryThreadIsJoinedOnce) {
  for (const mft::RawMap::Names names : {mft::RawMap::Names::kAsGiven, mft::RawMap::Names::kLowered}) {
    walk::BatchMerger merger(names, kRoomRows, kRoomNameBytes);
    constexpr uint64_t kThreads = 6, kRowsEach = 5000;
    std::vector<std::thread> walkers;
    for (uint64_t t = 0; t < kThreads; ++t)
      walkers.emplace_back([&, t] {
        mft::RawMap batch = merger.empty_batch();
        for (uint64_t i = 0; i < kRowsEach; ++i) {
          const uint64_t frn = 100 + t * kRowsEach + i;
          ASSERT_TRUE(batch.add(frn, name_of(frn), 5, frn, frn, 0, false));
          if (batch.size() < kRoomRows) continue;
          batch = merger.hand_over(std::move(batch));
          ASSERT_TRUE(batch.empty());  // a recycled batch holds none of its rows
        }
        merger.add(std::move(batch));
      });
    for (std::thread& t : walkers) t.join();
    const walk::BatchMerger::Joined joined = merger.finish();
    EXPECT_FALSE(joined.too_many);
    ASSERT_EQ(joined.rows.size(), kThreads * kRowsEach);
    EXPECT_EQ(joined.rows.lowered(), names == mft::RawMap::Names::kLowered);
    std::map<uint64_t, std::string> seen;
    for (const mft::Entry& e : joined.rows.rows()) {
      EXPECT_EQ(e.size, e.frn);
      seen.emplace(e.frn, std::string(joined.rows.name(e)));
    }
    ASSERT_EQ(seen.size(), kThreads * kRowsEach);
    for (const auto& [frn, name] : seen) ASSERT_EQ(name, name_of(frn));
  }
}

// The walk ends right after its last batches were handed over (more than the queue holds): finish
// still joins them all, in the order they were handed over.
TEST(BatchMerger, BatchesHandedOverJustBeforeTheEndAreJoinedInOrder) {
  for (int round = 0; round < 20; ++round) {
    walk::BatchMerger merger(mft::RawMap::Names::kAsGiven, kRoomRows, kRoomNameBytes);
    uint64_t frn = 100;
    mft::RawMap batch = merger.empty_batch();
    for (int b = 0; b < 50; ++b) {
      for (size_t i = 0; i < kRoomRows; ++i, ++frn) ASSERT_TRUE(batch.add(frn, name_of(frn), 5, 1, 1, 0, false));
      batch = merger.hand_over(std::move(batch));
    }
    const walk::BatchMerger::Joined joined = merger.finish();
    ASSERT_EQ(joined.rows.size(), 50 * kRoomRows) << "round " << round;
    for (size_t i = 0; i < joined.rows.size(); ++i) ASSERT_EQ(joined.rows.rows()[i].frn, 100 + i) << "round " << round;
  }
}

// A walk that found nothing hands over empty batches only.
TEST(BatchMerger, EmptyBatchesLeaveAnEmptyMap) {
  walk::BatchMerger merger(mft::RawMap::Names::kLowered, kRoomRows, kRoomNameBytes);
  merger.add(merger.empty_batch());
  const walk::BatchMerger::Joined joined = merger.finish();
  EXPECT_TRUE(joined.rows.empty());
  EXPECT_FALSE(joined.too_many);
}

}  // namespace
