#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/query/row_parts.h"
#include "core/query/substring_finder.h"
#include "support/index_check.h"

namespace query {
namespace {

using Path = SubstringFinder::Path;

// Every sub-range of random buffers around the 32-byte steps, with needles of every length up
// to past a step, both paths against std::string_view::find.
TEST(QuerySubstringFinder, AgreesWithPlainFindOnBothPaths) {
  std::mt19937 rng(11);
  auto pick = [&](size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(rng); };
  for (int round = 0; round < 3000; ++round) {
    std::string buffer(pick(0, 140), ' ');
    for (char& c : buffer) c = "aab\0"[pick(0, 3)];
    const size_t from = pick(0, buffer.size());
    const size_t to = pick(from, buffer.size());
    const std::string_view range = std::string_view(buffer).substr(from, to - from);
    std::string needle(pick(0, 40), ' ');
    for (char& c : needle) c = "ab"[pick(0, 1)];
    if (pick(0, 1) && range.size() >= needle.size()) {  // plant one, so long needles match too
      const size_t at = pick(0, range.size() - needle.size());
      buffer.replace(from + at, needle.size(), needle);
    }
    const size_t expected = range.find(needle);
    for (Path path : {Path::kFastest, Path::kPortable}) {
      const char* hit = SubstringFinder(needle, path).find(range.data(), range.data() + range.size());
      const size_t got = hit ? size_t(hit - range.data()) : std::string_view::npos;
      ASSERT_EQ(got, expected) << "needle " << needle << " in range " << from << ".." << to;
    }
  }
}

TEST(QuerySubstringFinder, NeverReportsAMatchRunningPastTheEnd) {
  const std::string buffer = std::string(40, 'x') + "needle";
  for (Path path : {Path::kFastest, Path::kPortable}) {
    SubstringFinder finder("needle", path);
    EXPECT_EQ(finder.find(buffer.data(), buffer.data() + buffer.size() - 1), nullptr);
    EXPECT_EQ(finder.find(buffer.data(), buffer.data() + buffer.size()), buffer.data() + 40);
  }
}

TEST(QueryRowParts, SplitsAtRowsIntoContiguousRanges) {
  testing_support::IndexBuilder b;
  for (int i = 0; i < 10; ++i) b.file("f" + std::to_string(i), 1, 1);
  b.file(std::string(200, 'z'), 1, 1);  // one name longer than every share together
  const mft::VolumeIndex index = b.build("/r");
  for (size_t parts : {1, 2, 3, 8, 100}) {
    const std::vector<RowRange> ranges = split_rows(index, parts);
    ASSERT_FALSE(ranges.empty());
    EXPECT_LE(ranges.size(), parts);
    EXPECT_EQ(ranges.front().begin, 0u);
    EXPECT_EQ(ranges.back().end, index.rows.size());
    size_t bytes = 0;
    for (size_t i = 0; i < ranges.size(); ++i) {
      EXPECT_LT(ranges[i].begin, ranges[i].end);
      if (i > 0) {
        EXPECT_EQ(ranges[i].begin, ranges[i - 1].end);
      }
      bytes += blob_slice(index, ranges[i]).size();
    }
    EXPECT_EQ(bytes, index.name_blob.size());
  }
  EXPECT_TRUE(split_rows(testing_support::IndexBuilder().build("/r"), 4).empty());
}

TEST(QueryRowParts, CollectsInRangeOrderAfterWhatTheListHeld) {
  const std::vector<RowRange> ranges = {{0, 3}, {3, 4}, {4, 9}};
  for (size_t threads : {1, 2, 8}) {
    std::vector<uint32_t> out = {77};
    collect_parts(ranges, threads, [](RowRange r, std::vector<uint32_t>& list) {
      for (uint32_t row = r.begin; row < r.end; ++row) list.push_back(row);
    }, out);
    EXPECT_EQ(out, (std::vector<uint32_t>{77, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
  }
}

}  // namespace
}  // namespace query
