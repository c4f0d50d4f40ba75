#include "core/mft/finalize.h"

#include <gtest/gtest.h>

#include <random>
#include <tuple>
#include <unordered_map>

#include "base/text/lower.h"
#include "support/index_check.h"

namespace {

using testing_support::expect_index_invariants;
using testing_support::expect_sorted_by_lower_name;
using testing_support::IndexBuilder;

std::vector<std::string> names_in_row_order(const mft::VolumeIndex& ix) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < ix.rows.size(); ++i) out.emplace_back(ix.name(i));
  return out;
}

TEST(Finalize, SortsByLowerCaseBytes) {
  IndexBuilder b;
  for (const char* n : {"Banana", "abcd", "\xC3\x89t\xC3\xA9", "apple", "abc", "Zed", "abcdefghij", "abcdefghi"})
    b.file(n, 1, 1);
  mft::VolumeIndex ix = b.build("/r");
  EXPECT_EQ(names_in_row_order(ix),
            (std::vector<std::string>{"abc", "abcd", "abcdefghi", "abcdefghij", "apple", "Banana", "Zed",
                                      "\xC3\x89t\xC3\xA9"}));
  expect_index_invariants(ix);
}

TEST(Finalize, EqualLowerCaseNamesKeepTheirRawOrder) {
  IndexBuilder b;
  b.file("B", 1, 1);
  b.file("a", 1, 1);
  b.file("b", 1, 1);
  mft::VolumeIndex ix = b.build("/r");
  EXPECT_EQ(names_in_row_order(ix), (std::vector<std::string>{"a", "B", "b"}));
}

// Large enough for the parallel, bucketed pass: the order must be exactly the single-threaded
// definition (lower-case bytes, then raw position).
TEST(Finalize, ParallelPassOrdersLikeTheDefinition) {
  std::mt19937 rng(5);
  // Long stems that share more than 16 bytes take the sort past its fixed-width key bytes.
  const std::vector<std::string> stems = {"IMG_", "Report", "report", "\xC3\x89t\xC3\xA9", "a", "zz", "x.txt", "Ab",
                                          "Quarterly-Report-2023-", "quarterly-report-2023-v"};
  // A name of just 16 (or 32) bytes first among longer ones alike in them, many of them (spread)
  // and few (compared).
  const std::string sixteen = "Archive-2010-4.h", thirty_two = "Annual-report-2010-part-four.pdf";
  std::vector<std::string> first;
  for (size_t i = 0; i < 40; ++i) first.push_back(sixteen + std::vector<std::string>{"", "tml", "tm"}[i % 3]);
  for (size_t i = 0; i < 40; ++i) first.push_back(thirty_two + std::vector<std::string>{"", ".bak", "x"}[i % 3]);
  for (const char* name : {"Zq-shared-prefix", "zq-shared-prefix.bak", "ZQ-shared-prefix"}) first.push_back(name);
  // Names alike in their first 100 bytes, past where the sort compares them where they lie.
  for (size_t i = 0; i < 40; ++i) first.push_back(std::string(100, i % 2 ? 'L' : 'l') + std::vector<std::string>{"", "b", "a", "ab"}[i % 4]);
  IndexBuilder b;
  std::vector<std::pair<std::string, size_t>> expected;  // (lower name, raw position)
  for (size_t i = 0; i < 300'000; ++i) {
    std::string name = stems[rng() % stems.size()] + std::to_string(rng() % 5000);
    // Names of one length alike in their first 16 bytes, some the same name in another case.
    if (i % 50 == 0) name = std::string(rng() % 2 ? "Annual-Statement-" : "annual-statement-") + char('a' + rng() % 3) + char('A' + rng() % 3);
    // One name past 16 bytes in two cases, found many times.
    if (i % 50 == 25) name = rng() % 2 ? "Quarterly-Summary-Final.PDF" : "quarterly-summary-final.pdf";
    // Names alike far past 32 bytes.
    if (i % 50 == 35) name = "Shared-folder-name-prefix-of-forty-bytes-" + std::to_string(rng() % 40);
    if (i < first.size()) name = first[i];
    b.raw(100 + i, name, 5, false);
    expected.emplace_back(text::lower(name), i);
  }
  std::sort(expected.begin(), expected.end());
  mft::VolumeIndex ix = b.build("/r");
  ASSERT_EQ(ix.rows.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(ix.rows[i].frn, 100 + expected[i].second) << "row " << i;
  expect_index_invariants(ix);
}

TEST(Finalize, NamesDifferingOnlyInCaseLandTogether) {
  IndexBuilder b;
  b.file("zz", 1, 1);
  b.file("Read.me", 1, 1);
  b.file("aa", 1, 1);
  b.file("read.me", 1, 1);
  mft::VolumeIndex ix = b.build("/r");
  EXPECT_EQ(ix.lower_name(1), "read.me");
  EXPECT_EQ(ix.lower_name(2), "read.me");
  expect_index_invariants(ix);
}

TEST(Finalize, FileDeeperThan129LevelsCreditsOnlyItsNearestFolders) {
  IndexBuilder b;
  std::string path = "d0";
  for (int i = 1; i < 130; ++i) path += "/d" + std::to_string(i);
  b.file(path + "/deep.bin", 10, 4096);  // 130 folders above it
  b.file("top.bin", 5, 512);
  mft::VolumeIndex ix = b.build("/r");
  size_t credited = 0;
  ix.dir_sizes.for_each([&](uint64_t frn, uint64_t v) {
    if (frn != mft::kRootFrn && v == 4096) ++credited;
  });
  EXPECT_EQ(credited, 129u);
  EXPECT_EQ(*ix.dir_sizes.find(b.frn_of("d0/d1")), 4096u);
  EXPECT_EQ(ix.dir_sizes.find(b.frn_of("d0")), nullptr);  // the 130th folder up
  EXPECT_EQ(*ix.dir_sizes.find(mft::kRootFrn), 512u);      // nor does it reach the root
  EXPECT_EQ(ix.total_bytes, 4096u + 512u);
  expect_index_invariants(ix);
}

TEST(Finalize, CountersAndAggregates) {
  IndexBuilder b;
  b.file("a/x", 100, 4096);
  b.file("a/b/y", 1, 8192);
  b.file("a/empty", 0, 0);
  b.dir("c");
  mft::VolumeIndex ix = b.build("/r");
  EXPECT_EQ(ix.files, 3u);
  EXPECT_EQ(ix.dirs, 3u);
  EXPECT_EQ(ix.total_bytes, 12288u);
  EXPECT_EQ(*ix.dir_sizes.find(mft::kRootFrn), ix.total_bytes);
  EXPECT_EQ(*ix.dir_sizes.find(b.frn_of("a")), 12288u);
  EXPECT_EQ(*ix.dir_sizes.find(b.frn_of("a/b")), 8192u);
  EXPECT_EQ(ix.dir_sizes.find(b.frn_of("c")), nullptr);  // no allocated file, no entry
  EXPECT_EQ(ix.method, "WALK");
  EXPECT_EQ(ix.position, 0u);
  EXPECT_FALSE(ix.journal.has_value());
  EXPECT_FALSE(ix.restored);
  expect_index_invariants(ix);
}

TEST(Finalize, FileUnderAMissingFolderCreditsThatFolderOnly) {
  IndexBuilder b;
  b.raw(100, "stray", 777, false, 4096);
  mft::VolumeIndex ix = b.build("/r");
  EXPECT_EQ(*ix.dir_sizes.find(777), 4096u);
  EXPECT_EQ(ix.dir_sizes.find(mft::kRootFrn), nullptr);
}

// A damaged cache can hold a parent chain that loops; every climb of the pass stops at its cap.
TEST(Finalize, LoopingParentChainFinishes) {
  IndexBuilder b;
  b.raw(100, "a", 101, true);
  b.raw(101, "b", 100, true);
  b.raw(102, ".f", 100, false, 4096);
  mft::VolumeIndex ix = b.build("/r", {"/r/a"});
  EXPECT_EQ(ix.files, 1u);
  EXPECT_EQ(*ix.dir_sizes.find(100), 4096u * 65);  // credited on each of its 129 visits
  EXPECT_TRUE(ix.find(102)->system);
}

TEST(Finalize, EmptyRawMapGivesEmptyIndexWithElapsedSet) {
  mft::RawMap raw;
  auto started = mft::Clock::now() - std::chrono::milliseconds(25);
  mft::VolumeIndex ix = mft::finalize("/r", std::move(raw), started, mft::kMethodWalk, {});
  EXPECT_TRUE(ix.rows.empty());
  EXPECT_TRUE(ix.name_blob.empty());
  EXPECT_EQ(ix.files + ix.dirs + ix.total_bytes, 0u);
  EXPECT_GE(ix.elapsed_ms, 25u);
  EXPECT_EQ(mft::finalize("/r", mft::RawMap(), mft::Clock::now() + std::chrono::hours(1), "MFT", {}).elapsed_ms, 0u);
}

TEST(Finalize, DuplicateFrnFromADamagedSourceBecomesATombstone) {
  IndexBuilder b;
  b.raw(100, "one", 5, false, 4096);
  b.raw(100, "two", 5, false, 4096);
  mft::VolumeIndex ix = b.build("/r");
  EXPECT_EQ(ix.files, 1u);
  EXPECT_EQ(ix.rows[0].deleted + ix.rows[1].deleted, 1);
  expect_index_invariants(ix);
}

TEST(Finalize, StoresEachNameOnceWhenItIsItsOwnLowerCase) {
  IndexBuilder b;
  b.file("lower.txt", 1, 1);
  b.file("Upper.TXT", 1, 1);
  b.file("\xCE\xA3\xCE\x91", 1, 1);
  mft::VolumeIndex ix = b.build("/r");
  EXPECT_EQ(ix.names, "Upper.TXT\xCE\xA3\xCE\x91");
  EXPECT_EQ(ix.name(0), "lower.txt");
  EXPECT_EQ(ix.name(2), "\xCE\xA3\xCE\x91");
}

// Every field of two indexes, rows, names and maps in their layout.
void expect_same_index(const mft::VolumeIndex& a, const mft::VolumeIndex& b) {
  ASSERT_EQ(a.rows.size(), b.rows.size());
  for (uint32_t i = 0; i < a.rows.size(); ++i) {
    const mft::Entry &x = a.rows[i], &y = b.rows[i];
    ASSERT_EQ(std::tie(x.frn, x.parent, x.size, x.alloc, x.mtime, x.name_off, x.name_len),
              std::tie(y.frn, y.parent, y.size, y.alloc, y.mtime, y.name_off, y.name_len)) << "row " << i;
    ASSERT_EQ(std::make_tuple(x.is_dir, x.deleted, x.system, x.excluded, x.name_in_blob),
              std::make_tuple(y.is_dir, y.deleted, y.system, y.excluded, y.name_in_blob)) << "row " << i;
  }
  EXPECT_EQ(a.name_blob, b.name_blob);
  EXPECT_EQ(a.names, b.names);
  EXPECT_TRUE(std::equal(a.name_offsets.begin(), a.name_offsets.end(), b.name_offsets.begin(), b.name_offsets.end()));
  std::vector<std::pair<uint64_t, uint64_t>> ma, mb, sa, sb;
  a.frn_index.for_each([&](uint64_t f, uint32_t r) { ma.emplace_back(f, r); });
  b.frn_index.for_each([&](uint64_t f, uint32_t r) { mb.emplace_back(f, r); });
  a.dir_sizes.for_each([&](uint64_t f, uint64_t v) { sa.emplace_back(f, v); });
  b.dir_sizes.for_each([&](uint64_t f, uint64_t v) { sb.emplace_back(f, v); });
  EXPECT_EQ(ma, mb);
  EXPECT_EQ(sa, sb);
  EXPECT_EQ(std::tie(a.files, a.dirs, a.total_bytes), std::tie(b.files, b.dirs, b.total_bytes));
}

// A walk's maps come with their names lower-cased as they were added, and its joined map with
// its rows' sort keys made as they came in; the finished index must be the very one that the same
// rows give with their names as given, for names whose lower case is longer, shorter or the same,
// across merged maps, and whether the keys were made as rows were added, merged or taken over.
TEST(Finalize, NamesLoweredAsAddedGiveTheSameIndex) {
  const std::vector<std::string> names = {
      "readme", "ReadMe", "\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9", "\xCE\x9F\xCE\xA3", "\xC4\xB0stanbul",  // İ lowers to 3 bytes
      "\xE2\x84\xAA", "IMG_0001.JPG", "img_0001.jpg", std::string(255, 'Q'), ".git", "Tools.app", "x"};
  std::mt19937 rng(4);
  using Names = mft::RawMap::Names;
  std::vector<mft::RawMap> given(3), lowered, batches;
  for (int i = 0; i < 3; ++i) lowered.emplace_back(Names::kLowered), batches.emplace_back(Names::kLowered);
  std::vector<std::vector<std::tuple<uint64_t, std::string, uint64_t, bool>>> added(3);
  uint64_t frn = mft::kFirstScanFrn;
  for (int i = 0; i < 250'000; ++i, ++frn) {
    const std::string name = names[rng() % names.size()] + (rng() % 2 ? std::to_string(rng() % 100) : "");
    const uint64_t parent = i < 50 ? mft::kRootFrn : mft::kFirstScanFrn + rng() % 50;
    const bool dir = i < 50;
    const int part = int(rng() % 3);
    added[part].emplace_back(frn, name, parent, dir);
    ASSERT_TRUE(given[part].add(frn, name, parent, 10, dir ? 0 : 4096, i, dir));
    ASSERT_TRUE(lowered[part].add(frn, name, parent, 10, dir ? 0 : 4096, i, dir));
    ASSERT_TRUE(batches[part].add(frn, name, parent, 10, dir ? 0 : 4096, i, dir));
    ASSERT_EQ(lowered[part].name(lowered[part].rows().back()), name);
    ASSERT_EQ(lowered[part].lower_name(lowered[part].rows().back()), text::lower(name));
  }
  // Keys made as rows are added one by one, in the joined order.
  mft::RawMap keyed_as_added(Names::kLowered);
  keyed_as_added.make_sort_keys();
  for (const auto& part : added)
    for (const auto& [f, name, parent, dir] : part)
      ASSERT_TRUE(keyed_as_added.add(f, name, parent, 10, dir ? 0 : 4096, int64_t(f - mft::kFirstScanFrn), dir));
  // Keys made for rows already added.
  mft::RawMap keyed_late(Names::kLowered);
  for (const auto& part : added)
    for (const auto& [f, name, parent, dir] : part)
      ASSERT_TRUE(keyed_late.add(f, name, parent, 10, dir ? 0 : 4096, int64_t(f - mft::kFirstScanFrn), dir));
  keyed_late.make_sort_keys();
  // Keys made as batches are joined: the empty map takes the first batch over, then appends.
  mft::RawMap keyed_as_joined(Names::kLowered);
  keyed_as_joined.make_sort_keys();
  for (int part : {0, 1, 2}) ASSERT_TRUE(keyed_as_joined.merge(std::move(batches[part])));
  ASSERT_TRUE(keyed_as_joined.sort_keys() && keyed_as_joined.sort_keys()->size() == keyed_as_joined.size());
  for (int part : {1, 2}) {
    ASSERT_TRUE(given[0].merge(std::move(given[part])));
    ASSERT_TRUE(lowered[0].merge(std::move(lowered[part])));
  }
  for (size_t i = 0; i < given[0].size(); i += 997)
    ASSERT_EQ(lowered[0].name(lowered[0].rows()[i]), given[0].name(given[0].rows()[i]));
  const auto started = mft::Clock::now();
  const mft::VolumeIndex a = mft::finalize("/r", std::move(given[0]), started, mft::kMethodWalk, {"/r/x1"});
  expect_index_invariants(a);
  for (mft::RawMap* other : {&lowered[0], &keyed_as_added, &keyed_late, &keyed_as_joined}) {
    const mft::VolumeIndex b = mft::finalize("/r", std::move(*other), started, mft::kMethodWalk, {"/r/x1"});
    expect_same_index(a, b);
  }
}

// Rows that come in key order (as a cache of a finished index gives them) keep their places, and
// the index is the very one that the same rows give in any order; one pair out of order, within
// a chunk of the pass or across two, makes the pass sort them after all.
TEST(Finalize, RowsInKeyOrderGiveTheIndexOfAnyOrder) {
  std::mt19937 rng(8);
  // Lower-case forms as long as the name, longer (İ: 2 bytes to 3) and shorter (K: 3 to 1).
  const std::vector<std::string> stems = {"IMG_", "Report", "report", "\xC3\x89t\xC3\xA9", "a", "Quarterly-Report-2023-",
                                          "\xC4\xB0stanbul", "\xE2\x84\xAA"};
  std::vector<std::tuple<uint64_t, std::string, uint64_t, bool>> rows;
  for (uint64_t i = 0; i < 150'000; ++i) {
    const bool dir = i < 40;
    const uint64_t parent = dir ? mft::kRootFrn : mft::kFirstScanFrn + rng() % 40;
    // Every seventh name is found many times (alike names keep their order), the others once.
    const std::string name = stems[rng() % stems.size()] + std::to_string(i % 7 == 0 ? 1 : i);
    rows.emplace_back(mft::kFirstScanFrn + i, name, parent, dir);
  }
  using Names = mft::RawMap::Names;
  const auto finish = [](const auto& given, Names names) {
    mft::RawMap map(names);
    for (const auto& [frn, name, parent, dir] : given)
      EXPECT_TRUE(map.add(frn, name, parent, 10, dir ? 0 : 4096, int64_t(frn), dir));
    return mft::finalize("/r", std::move(map), mft::Clock::now(), mft::kMethodWalk, {});
  };
  const mft::VolumeIndex reference = finish(rows, Names::kAsGiven);
  std::unordered_map<uint64_t, size_t> given_at;
  for (size_t i = 0; i < rows.size(); ++i) given_at[std::get<0>(rows[i])] = i;
  std::vector<std::tuple<uint64_t, std::string, uint64_t, bool>> in_order;
  for (const mft::Entry& e : reference.rows) in_order.push_back(rows[given_at.at(e.frn)]);
  // Where a pair of neighbours is swapped: none, within the first chunk, across the first two
  // chunks (of 65,536 rows), the last two rows.
  for (const size_t swapped : {size_t(0), size_t(30'000), size_t(65'535), in_order.size() - 2}) {
    auto given = in_order;
    if (swapped != 0) {
      std::swap(given[swapped], given[swapped + 1]);
      ASSERT_NE(text::lower(std::get<1>(given[swapped])), text::lower(std::get<1>(given[swapped + 1])));
    }
    for (const Names names : {Names::kAsGiven, Names::kLowered}) {
      SCOPED_TRACE("swapped at " + std::to_string(swapped) + (names == Names::kLowered ? ", lowered" : ""));
      expect_same_index(reference, finish(given, names));
    }
  }
}

// A random tree with mixed-case and non-ASCII names keeps every invariant, and appending rows
// afterwards keeps the blob invariant.
TEST(Finalize, RandomTreeKeepsInvariants) {
  std::mt19937 rng(3);
  const std::vector<std::string> parts = {"src", "Docs", "IMG_", "\xC3\xA9t\xC3\xA9", "a", "Readme", "x.txt"};
  IndexBuilder b;
  for (int i = 0; i < 3000; ++i) {
    std::string path;
    const int depth = 1 + int(rng() % 6);
    for (int d = 0; d < depth; ++d) path += (d ? "/" : "") + parts[rng() % parts.size()] + std::to_string(rng() % 4);
    if (rng() % 4) b.file(path + "/f" + std::to_string(i), rng() % 100000, (rng() % 3) * 4096);
    else b.dir(path);
  }
  mft::VolumeIndex ix = b.build("/r");
  expect_sorted_by_lower_name(ix);
  expect_index_invariants(ix);
  mft::Entry e;
  e.frn = 1'000'000;
  e.parent = 5;
  const uint32_t row = ix.append_row(e, "New\xC3\x89");
  ix.frn_index.insert(e.frn, row);
  ++ix.files;
  EXPECT_EQ(ix.name(row), "New\xC3\x89");
  EXPECT_EQ(ix.lower_name(row), "new\xC3\xA9");
  expect_index_invariants(ix);
}

}  // namespace
