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
    walk::BatchMerger merger(names);
    constexpr uint64_t kThreads = 6, kRowsEach = 5000;
    std::vector<std::thread> walkers;
    for (uint64_t t = 0; t < kThreads; ++t)
      walkers.emplace_back([&, t] {
        mft::RawMap batch = merger.empty_batch(kRoomRows, kRoomNameBytes);
        for (uint64_t i = 0; i < kRowsEach; ++i) {
          const uint64_t frn = 100 + t * kRowsEach + i;
          ASSERT_TRUE(batch.add(frn, name_of(frn), 5, frn, frn, 0, false));
          if (batch.size() < kRoomRows) continue;
          merger.add(std::move(batch));
          batch = merger.empty_batch(kRoomRows, kRoomNameBytes);
          // A recycled batch comes back empty, with its room.
          ASSERT_TRUE(batch.empty());
          ASSERT_GE(batch.rows().capacity(), kRoomRows);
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

// The walk ends right after its last batches were handed over: finish still joins them all.
TEST(BatchMerger, BatchesHandedOverJustBeforeTheEndAreJoined) {
  for (int round = 0; round < 20; ++round) {
    walk::BatchMerger merger(mft::RawMap::Names::kAsGiven);
    uint64_t frn = 100;
    for (int b = 0; b < 50; ++b) {
      mft::RawMap batch = merger.empty_batch(kRoomRows, kRoomNameBytes);
      for (size_t i = 0; i < kRoomRows; ++i, ++frn) ASSERT_TRUE(batch.add(frn, name_of(frn), 5, 1, 1, 0, false));
      merger.add(std::move(batch));
    }
    ASSERT_EQ(merger.finish().rows.size(), 50 * kRoomRows) << "round " << round;
  }
}

// A walk that found nothing hands over empty batches only.
TEST(BatchMerger, EmptyBatchesLeaveAnEmptyMap) {
  walk::BatchMerger merger(mft::RawMap::Names::kLowered);
  merger.add(merger.empty_batch(kRoomRows, kRoomNameBytes));
  const walk::BatchMerger::Joined joined = merger.finish();
  EXPECT_TRUE(joined.rows.empty());
  EXPECT_FALSE(joined.too_many);
}

}  // namespace
