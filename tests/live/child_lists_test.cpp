// The child lists and the packed array beneath them: order kept across a rewrite one bit wider,
// lists of a whole index and lists grown afterwards.
#include "live/child_lists.h"

#include <gtest/gtest.h>

#include <vector>

#include "live/packed_rows.h"

namespace {

// Copies the list in the order of() yields it, so tests can compare with vector equality.
std::vector<uint32_t> rows_of(const monitor_mac::ChildLists& lists, uint64_t parent) {
  std::vector<uint32_t> out;
  for (uint32_t row : lists.of(parent)) out.push_back(row);
  return out;
}

// A zero-initialised entry where only parent and deleted matter.
mft::Entry row_under(uint64_t parent, bool deleted = false) {
  mft::Entry e{};
  e.parent = parent;
  e.deleted = deleted;
  return e;
}

TEST(LiveChildLists, PackedRowsKeepEveryValueWhenTheyWiden) {
  monitor_mac::PackedRows packed;
  packed.resize(300);
  // A freshly sized array reads kNone everywhere, not 0.
  for (uint32_t i = 0; i < 300; ++i) EXPECT_EQ(packed.get(i), monitor_mac::PackedRows::kNone);
  // Each value needs one bit more than the last (0, 1, 3, ... 2^31 - 1), so every set rewrites
  // the array wider; the ones set before must survive each rewrite.
  const auto value = [](uint32_t i) { return uint32_t((uint64_t{1} << i) - 1); };
  // Rows are nine apart, so each row i*9+1 stays unset and shows that a widening rewrite does not
  // spill into neighbours. The last value, for i = 31, is 2^31 - 1 at row 279.
  for (uint32_t i = 0; i < 32; ++i) packed.set(i * 9, value(i));
  // 0 must stay distinct from kNone after all the widening.
  packed.set(299, 0);
  for (uint32_t i = 0; i < 32; ++i) {
    EXPECT_EQ(packed.get(i * 9), value(i)) << i;
    EXPECT_EQ(packed.get(i * 9 + 1), monitor_mac::PackedRows::kNone) << i;
  }
  EXPECT_EQ(packed.get(299), 0u);
  packed.set(299, monitor_mac::PackedRows::kNone);
  EXPECT_EQ(packed.get(299), monitor_mac::PackedRows::kNone);
  // Shrinking to 10 and growing to 20 must leave the new rows at kNone.
  packed.resize(10);
  packed.resize(20);
  EXPECT_EQ(packed.get(15), monitor_mac::PackedRows::kNone);
}

TEST(LiveChildLists, ListsOfAnIndexKeepRowOrderAndGrowAtTheirEnds) {
  mft::Rows rows;
  // Rows 0 to 5 get parents 7, 5, 7, 9, 5, 7, so parent 5 holds rows {1, 4} and parent 7 holds
  // rows {0, 2, 5}.
  for (uint64_t parent : {7, 5, 7, 9, 5, 7}) rows.push_back(row_under(parent));
  rows.push_back(row_under(9, true));  // tombstoned: in no list
  // Row 6 is deleted, so parent 9 lists only row 3.
  auto lists = monitor_mac::ChildLists::of_rows(rows);
  EXPECT_EQ(rows_of(lists, 5), (std::vector<uint32_t>{1, 4}));
  EXPECT_EQ(rows_of(lists, 7), (std::vector<uint32_t>{0, 2, 5}));
  EXPECT_EQ(rows_of(lists, 9), (std::vector<uint32_t>{3}));
  EXPECT_TRUE(rows_of(lists, 8).empty());

  // add() appends after the rows of_rows() found, so parent 7 ends with 7 and 9.
  lists.add(7, 7);
  lists.add(11, 8);  // a parent without a list yet
  lists.add(7, 9);
  lists.add(11, 10);
  EXPECT_EQ(rows_of(lists, 7), (std::vector<uint32_t>{0, 2, 5, 7, 9}));
  EXPECT_EQ(rows_of(lists, 11), (std::vector<uint32_t>{8, 10}));
  EXPECT_EQ(rows_of(lists, 9), (std::vector<uint32_t>{3}));
}

TEST(LiveChildLists, ParentsOverManyWordsOfTheBitmapFindTheirOwnLists) {
  mft::Rows rows;
  // Parents 100, 103 ... 397 make 100 parents, filling rows 0 to 99 and then again rows 100 to
  // 199.
  for (uint64_t parent = 100; parent < 400; parent += 3) rows.push_back(row_under(parent));
  for (uint64_t parent = 100; parent < 400; parent += 3) rows.push_back(row_under(parent));
  const auto lists = monitor_mac::ChildLists::of_rows(rows);
  // Parent 100 + 3i owns rows i and 100 + i. For example, parent 103 owns rows {1, 101}.
  const uint32_t per_round = uint32_t(rows.size() / 2);
  for (uint32_t i = 0; i < per_round; ++i)
    EXPECT_EQ(rows_of(lists, 100 + 3 * i), (std::vector<uint32_t>{i, per_round + i})) << i;
  // 101 lies between listed parents, 99 below the first and 400 above the last.
  EXPECT_TRUE(rows_of(lists, 101).empty());
  EXPECT_TRUE(rows_of(lists, 99).empty());
  EXPECT_TRUE(rows_of(lists, 400).empty());
}

TEST(LiveChildLists, FarApartParentsAreListedToo) {
  mft::Rows rows;
  // Parent 2^40 is far from 5, so the lists must handle sparse parent numbers.
  for (uint64_t parent : {uint64_t{5}, uint64_t{1} << 40, uint64_t{5}}) rows.push_back(row_under(parent));
  auto lists = monitor_mac::ChildLists::of_rows(rows);
  EXPECT_EQ(rows_of(lists, 5), (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(rows_of(lists, uint64_t{1} << 40), (std::vector<uint32_t>{1}));
  // Appending to the far parent keeps its earlier row first.
  lists.add(uint64_t{1} << 40, 3);
  EXPECT_EQ(rows_of(lists, uint64_t{1} << 40), (std::vector<uint32_t>{1, 3}));
}

}  // namespace
