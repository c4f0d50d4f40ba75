/*
 * Tests the space aggregate. For each volume and filter key, it is a cached pass that adds the
 * bytes of files passing the age and size filters into their own row and their ancestor folders'
 * rows. It also records the newest passing mtime per row and keeps a total. The fixture looks the
 * aggregate up under the index and cache locks, as the views do. The cases cover the filter table,
 * when the cache is reused or rebuilt, the depth limit of ancestor climbs, empty indexes,
 * deletions, reinstalls, and the parent-row table the climbs rely on.
 */
#include "features/analysis/space/aggregate.h"

#include <gtest/gtest.h>

#include <string>

#include "features/analysis/space/parent_rows.h"
#include "app/state/index_set.h"
#include "space_fixture.h"
#include "support/index_check.h"

namespace {

using space::SpaceFilters;
using testing_support::IndexBuilder;
using testing_support::kDayMs;

class AggregateTest : public testing_support::SpaceTest {
 protected:
  // A copy of the cached aggregate of this key, looked up as the views do.
  state::AggCache aggregate(uint32_t vol, const SpaceFilters& filters) {
    // Takes the indexes lock first, then the aggregate cache lock; the result is returned by
    // value, so both locks are released before the test reads it.
    const auto indexes = state_.indexes.lock();
    space::AggGuard held = state_.agg_cache.lock();
    return space::cached_aggregate(held, state_, vol, indexes->at(vol), filters, clock_);
  }
  uint64_t size_of(uint32_t vol, const state::AggCache& aggregate, uint64_t frn) {
    // Reads the sizes column at the row that row_of gives for this FRN on this volume.
    return aggregate.sizes[row_of(vol, frn)];
  }
};

TEST_F(AggregateTest, FilterTable) {
  const int64_t now = now_ms_;
  IndexBuilder b;
  const uint64_t old_big = b.file("d/old_big", 1, 5000, now - 40 * kDayMs);
  const uint64_t old_small = b.file("d/old_small", 1, 100, now - 40 * kDayMs);
  const uint64_t recent = b.file("d/recent", 1, 3000, now - 2 * kDayMs);
  const uint64_t unknown = b.file("d/unknown_time", 1, 700, 0);
  const uint64_t empty = b.file("d/empty", 0, 0, now - 40 * kDayMs);
  const uint64_t edge = b.file("d/exactly_30_days", 1, 10, now - 30 * kDayMs);
  const uint64_t d = b.frn_of("d");
  install(1, b.build("/r"));

  struct Case {
    const char* name;
    SpaceFilters filters;
    uint64_t total;
  } cases[] = {
      {"no filter: every live file, mtime 0 and 0 bytes included", {}, 8810},
      {"minBytes 0 leaves out 0 bytes only", {{}, {}, 0}, 8810},
      {"minBytes is strictly greater", {{}, {}, 700}, 8000},
      {"older than 30 days (the 30-day file is not older)", {30, {}, {}}, 5100},
      {"younger than 30 days: inclusive limit, mtime 0 never", {{}, 30, {}}, 3010},
      {"between 1 and 35 days old", {1, 35, {}}, 3010},
      {"youngerDays below olderDays leaves nothing", {35, 1, {}}, 0},
      {"olderDays equal to youngerDays leaves nothing", {30, 30, {}}, 0},
      {"older and bigger", {30, {}, 1000}, 5000},
  };
  // Every file sits under d, so d's size must equal the total. With no filter: 5000 + 100 + 3000 +
  // 700 + 0 + 10 = 8810. Older than 30 days: 5000 + 100 = 5100. With the inclusive 30-day younger
  // limit: 3000 + 10 = 3010.
  for (const Case& c : cases) {
    const state::AggCache a = aggregate(1, c.filters);
    EXPECT_EQ(a.total, c.total) << c.name;
    EXPECT_EQ(size_of(1, a, d), c.total) << c.name;
  }
  const state::AggCache older = aggregate(1, {30, {}, {}});
  EXPECT_EQ(size_of(1, older, old_big), 5000u);
  EXPECT_EQ(size_of(1, older, old_small), 100u);
  EXPECT_EQ(size_of(1, older, empty), 0u);
  // Files that fail the filter keep size 0, whether they are too recent, have an unknown time, or
  // sit exactly at the limit.
  EXPECT_EQ(size_of(1, older, recent), 0u);
  EXPECT_EQ(size_of(1, older, unknown), 0u);
  EXPECT_EQ(size_of(1, older, edge), 0u);
  // d's newest passing mtime comes from its 40-day-old files; a row that passed nothing holds
  // kNoNewest.
  EXPECT_EQ(older.newest[row_of(1, d)], now - 40 * kDayMs);
  EXPECT_EQ(older.newest[row_of(1, recent)], state::kNoNewest);
}

TEST_F(AggregateTest, TheSameKeyIsServedFromTheCacheEvenAfterADayHasPassed) {
  IndexBuilder b;
  b.file("f", 1, 10, now_ms_ - 10 * kDayMs);
  install(1, b.build("/r"));
  // With an 11-day limit, the 10-day-old file is left out.
  EXPECT_EQ(aggregate(1, {11, {}, {}}).total, 0u);
  // Two days later the file is 12 days old, so only a fresh pass would count it.
  now_ms_ += 2 * kDayMs;
  EXPECT_EQ(aggregate(1, {11, {}, {}}).total, 0u);  // the limit of the first pass still holds
  EXPECT_EQ(aggregate(1, {{}, {}, {}}).total, 10u);
  EXPECT_EQ(aggregate(1, {11, {}, {}}).total, 10u);  // another key came in between: a new pass
}

TEST_F(AggregateTest, ClimbsReachTheRootsChildAndAtMost257Ancestors) {
  IndexBuilder b;
  const uint64_t top_file = b.file("top.bin", 1, 7);
  std::string deep = "a";
  // Builds a chain of 300 nested folders named a.
  for (int i = 1; i < 300; ++i) deep += "/a";
  b.file(deep + "/f", 1, 9);
  // The 19 characters kept are ten "a" and nine "/".
  b.file(deep.substr(0, 19) + "/g", 1, 1000);  // 10 folders deep
  install(1, b.build("/r"));
  const state::AggCache a = aggregate(1, {{}, {}, 0});
  // 7 + 9 + 1000 = 1016: the total counts each file once, however deep it lies.
  EXPECT_EQ(a.total, 1016u);
  EXPECT_EQ(size_of(1, a, top_file), 7u);
  std::string folder = deep;  // 300 folders deep: the 257 nearest get the file, the rest not
  for (int level = 300; level >= 1; --level) {
    // Level L gets the 9-byte file only when L > 43, which is the 257 folders 44..300, and the
    // 1000-byte file only when L <= 10. For example, level 10 holds 1000, level 44 holds 9 and
    // level 300 holds 9.
    EXPECT_EQ(size_of(1, a, b.frn_of(folder)), (level > 300 - 257 ? 9u : 0u) + (level <= 10 ? 1000u : 0u)) << level;
    // Drops the trailing "/a"; at level 1 the single "a" becomes empty.
    folder.resize(folder.size() > 1 ? folder.size() - 2 : 0);
  }
}

TEST_F(AggregateTest, AnIndexWithoutRows) {
  install(1, IndexBuilder().build("/r"));
  const state::AggCache a = aggregate(1, {{}, {}, 0});
  // An index with no rows gives empty columns and a zero total, not a failure.
  EXPECT_TRUE(a.sizes.empty());
  EXPECT_TRUE(a.newest.empty());
  EXPECT_EQ(a.total, 0u);
}

// A tombstone keeps the row count; the change stamp still tells the cache that the index moved on.
TEST_F(AggregateTest, ALiveDeletionChangesTheNextAggregate) {
  IndexBuilder b;
  const uint64_t gone = b.file("d/gone", 1, 100);
  b.file("d/kept", 1, 20);
  install(1, b.build("/r"));
  EXPECT_EQ(aggregate(1, {{}, {}, 0}).total, 120u);
  // The delete is applied under the index lock; the next lookup must not return the cached 120.
  state_.indexes.lock()->at(1).apply_delete(gone);
  EXPECT_EQ(aggregate(1, {{}, {}, 0}).total, 20u);
}

// Same volume, same row count, other folders: neither the parent rows nor the sums of the old
// index may serve the new one.
TEST_F(AggregateTest, AnIndexInstalledAnewWithTheSameRowCountGetsItsOwnParentRows) {
  IndexBuilder first;
  first.file("a/x", 1, 100);
  first.file("b/y", 1, 1);
  // install_index reports the volume it chose; the second install is checked below to reuse that
  // same volume.
  const uint32_t vol = state::install_index(state_, first.build("/r")).vol;
  const state::AggCache before = aggregate(vol, {{}, {}, 0});

  IndexBuilder second;  // the same names, the big file now under b
  second.file("a/y", 1, 1);
  second.file("b/x", 1, 100);
  EXPECT_EQ(state::install_index(state_, second.build("/r")).vol, vol);
  const state::AggCache after = aggregate(vol, {{}, {}, 0});
  EXPECT_EQ(size_of(vol, after, second.frn_of("b")), 100u);
  EXPECT_EQ(size_of(vol, after, second.frn_of("a")), 1u);
  // A different key shows that the first index's cached sums were not served again.
  EXPECT_NE(before.key, after.key);
}

// build_parent_rows maps each row to its parent's row. A top-level folder and an orphan whose
// parent FRN 12345 is not indexed both get kNoParentRow.
TEST(ParentRows, EveryRowsParentRowOrNone) {
  IndexBuilder b;
  const uint64_t dir = b.dir("d");
  const uint64_t file = b.file("d/f", 1, 1);
  b.raw(900, "orphan", 12345, false);
  const mft::VolumeIndex ix = b.build("/r");
  const std::vector<uint32_t> parents = space::build_parent_rows(ix);
  EXPECT_EQ(parents[ix.frn_index.find(dir)], state::kNoParentRow);
  EXPECT_EQ(parents[ix.frn_index.find(file)], ix.frn_index.find(dir));
  EXPECT_EQ(parents[ix.frn_index.find(900)], state::kNoParentRow);
}

}  // namespace
