#include "core/mft/tree_levels.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/mft/flags.h"
#include "core/mft/totals.h"
#include "support/index_check.h"

namespace {

using testing_support::expect_index_invariants;
using testing_support::IndexBuilder;

// A random tree of `rows` rows, deep in places (up to 40 levels), with system names, packages,
// folders without allocated files, files of alloc 0 and two rows sharing a frn.
mft::VolumeIndex random_tree(size_t rows, const std::vector<std::string>& excludes) {
  const std::vector<std::string> folder_names = {"src", "Docs", ".git", "node_modules", "Library", "Tools.app",
                                                 "bin", "usr", "a", "\xC3\x89t\xC3\xA9", "x.bundle", "2023"};
  std::mt19937 rng(11);
  IndexBuilder b;
  std::vector<std::pair<uint64_t, unsigned>> folders;  // (frn, depth)
  uint64_t frn = mft::kFirstScanFrn;
  for (int top = 0; top < 12; ++top) {
    b.raw(frn, top < 10 ? "top" + std::to_string(top) : folder_names[rng() % folder_names.size()], mft::kRootFrn, true);
    folders.emplace_back(frn++, 1);
  }
  while (frn < mft::kFirstScanFrn + rows) {
    const auto [parent, depth] = rng() % 2 ? folders.back() : folders[rng() % folders.size()];
    if (rng() % 8 == 0 && depth < 40) {
      b.raw(frn, folder_names[rng() % folder_names.size()] + std::to_string(rng() % 3), parent, true);
      folders.emplace_back(frn++, depth + 1);
    } else {
      b.raw(frn++, "f" + std::to_string(rng() % 1000), parent, false, (rng() % 4) * 4096);
    }
  }
  b.raw(frn - 1, "twin", folders[5].first, false, 8192);  // a damaged source: one frn twice
  return b.build("/r", excludes);
}

// dir_sizes in its iteration order, which shows its layout as well as its contents.
std::vector<std::pair<uint64_t, uint64_t>> aggregates(const mft::VolumeIndex& ix) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  ix.dir_sizes.for_each([&](uint64_t frn, uint64_t sum) { out.emplace_back(frn, sum); });
  return out;
}

// Levels that make every pass use its climbs, the definition the level passes must equal.
mft::TreeLevels climbing_levels(const mft::VolumeIndex& ix) {
  mft::TreeLevels levels = mft::build_tree_levels(ix, 1);
  levels.bounded = false;
  return levels;
}

void expect_totals_match_the_climbs(const mft::VolumeIndex& ix) {
  mft::VolumeIndex climbed = ix;
  mft::recount_totals(climbed, climbing_levels(climbed), 1);
  EXPECT_EQ(ix.files, climbed.files);
  EXPECT_EQ(ix.dirs, climbed.dirs);
  EXPECT_EQ(ix.total_bytes, climbed.total_bytes);
  EXPECT_EQ(aggregates(ix), aggregates(climbed));
}

// The levels list the rows that have children, each one level below its parent; the leaves are
// in none.
TEST(TreeLevels, EveryParentSitsOneLevelBelowItsOwn) {
  const mft::VolumeIndex ix = random_tree(20'000, {});
  const mft::TreeLevels levels = mft::build_tree_levels(ix, 4);
  ASSERT_TRUE(levels.bounded);
  std::vector<size_t> level_of(ix.rows.size(), SIZE_MAX);
  for (size_t d = 0; d < levels.levels(); ++d) {
    ASSERT_FALSE(levels.level(d).empty()) << "level " << d;
    uint32_t previous = 0;
    for (uint32_t row : levels.level(d)) {
      EXPECT_TRUE(row >= previous) << "rows of a level keep row order";
      previous = row;
      EXPECT_EQ(level_of[row], SIZE_MAX) << "row " << row << " listed twice";
      level_of[row] = d;
    }
  }
  EXPECT_GE(levels.levels(), 30u);
  std::vector<uint8_t> is_parent(ix.rows.size(), 0);
  for (uint32_t row = 0; row < ix.rows.size(); ++row) {
    const mft::Entry* parent = ix.rows[row].parent == mft::kRootFrn ? nullptr : ix.find(ix.rows[row].parent);
    EXPECT_EQ(levels.parent[row], parent ? uint32_t(parent - ix.rows.data()) : mft::FrnMap::kNone);
    if (parent) is_parent[levels.parent[row]] = 1;
  }
  size_t leaves = 0;
  for (uint32_t row = 0; row < ix.rows.size(); ++row) {
    EXPECT_EQ(levels.has_children[row], is_parent[row]) << "row " << row;
    if (!is_parent[row]) {
      EXPECT_EQ(level_of[row], SIZE_MAX) << "leaf " << row << " in a level";
      ++leaves;
      continue;
    }
    ASSERT_NE(level_of[row], SIZE_MAX) << "row " << row << " in no level";
    const uint32_t parent = levels.parent[row];
    EXPECT_EQ(level_of[row], parent == mft::FrnMap::kNone ? 0 : level_of[parent] + 1) << "row " << row;
  }
  EXPECT_GT(leaves, ix.rows.size() / 2);
}

TEST(TreeLevels, ChainsPastTheCapAreNotBounded) {
  IndexBuilder deep;
  std::string path = "d0";
  for (int i = 1; i < 129; ++i) path += "/d" + std::to_string(i);
  deep.file(path + "/leaf", 1, 1);  // 130 rows in its chain
  EXPECT_FALSE(mft::build_tree_levels(deep.build("/r"), 1).bounded);

  IndexBuilder at_cap;
  at_cap.file(path, 1, 1);  // 129 rows
  EXPECT_TRUE(mft::build_tree_levels(at_cap.build("/r"), 1).bounded);

  IndexBuilder loop;
  loop.raw(100, "a", 101, true);
  loop.raw(101, "b", 100, true);
  EXPECT_FALSE(mft::build_tree_levels(loop.build("/r"), 1).bounded);
}

// Large enough for the threaded passes of the finishing pass; they must give exactly what the
// climbs of the definition give, layout of dir_sizes included.
TEST(TreeLevels, ParallelFinishingPassMatchesTheClimbs) {
  const mft::VolumeIndex ix = random_tree(300'000, {"/r/top3", "/r/top7/src1"});
  const mft::ExcludedSet excluded = mft::resolve_excluded_frns(ix, {"/r/top3", "/r/top7/src1"});
  ASSERT_FALSE(excluded.empty());
  const std::vector<uint8_t> climbed = mft::compute_flags(ix, excluded, climbing_levels(ix), 1);
  size_t system = 0, excluded_rows = 0;
  for (uint32_t row = 0; row < ix.rows.size(); ++row) {
    ASSERT_EQ(ix.rows[row].system, bool(climbed[row] & mft::kFlagSystem)) << "row " << row;
    ASSERT_EQ(ix.rows[row].excluded, bool(climbed[row] & mft::kFlagExcluded)) << "row " << row;
    system += ix.rows[row].system;
    excluded_rows += ix.rows[row].excluded;
  }
  EXPECT_EQ(mft::compute_flags(ix, excluded), climbed);
  EXPECT_GT(system, ix.rows.size() / 10);
  EXPECT_GT(excluded_rows, 100u);
  expect_totals_match_the_climbs(ix);
  expect_index_invariants(ix);
}

TEST(TreeLevels, RecountAfterRemovalsMatchesTheClimbs) {
  mft::VolumeIndex ix = random_tree(250'000, {});
  std::mt19937 rng(4);
  for (int i = 0; i < 5000; ++i) {
    const mft::Entry& e = ix.rows[rng() % ix.rows.size()];
    if (!e.is_dir) ix.apply_delete(e.frn);
  }
  mft::recount_totals(ix, 8);
  expect_totals_match_the_climbs(ix);
  expect_index_invariants(ix);

  // A folder removed alone leaves live rows whose parent is gone: their sums go to its number.
  for (const mft::Entry& e : ix.rows) {
    if (e.is_dir && !e.deleted && e.parent != mft::kRootFrn) {
      ix.apply_delete(e.frn);
      break;
    }
  }
  mft::recount_totals(ix, 8);
  expect_totals_match_the_climbs(ix);
  expect_index_invariants(ix);
}

}  // namespace
