/*
 * Tests top_files and largest_files, which rank a volume's files by allocated size, largest first.
 * Folders, files with no allocation and rows an upsert has replaced are left out. top_files
 * answers path, size and mtime, and largest_files returns row numbers. As the tests show,
 * largest_files gives at most 1000 rows and matches a full sort even when many slices are picked
 * and then merged.
 */
#include "features/analysis/space/top_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "space_fixture.h"
#include "support/index_check.h"

namespace {

using nlohmann::json;
using testing_support::IndexBuilder;

class TopFilesTest : public testing_support::SpaceTest {
 protected:
  json top(uint64_t count) { return ok(space::top_files(state_, 1, count)); }
};

TEST_F(TopFilesTest, AllocatedSizesLargestFirstWithoutFoldersOrTombstones) {
  IndexBuilder b;
  b.file("small_but_allocated", 10, 4096, 55);
  b.file("dir/large", 9000, 8192);
  const uint64_t replaced = b.file("dir/replaced", 1, 100);
  b.file("empty", 0, 0);
  b.dir("huge_folder");
  b.file("huge_folder/a", 1, 2000);
  install(1, b.build("/r"));
  // Upserts the same frn with allocation 3000 and mtime 66, so the file now ranks third, and its
  // earlier 100-byte row must not be listed as well.
  state_.indexes.lock()->at(1).apply_upsert(replaced, b.frn_of("dir"), "replaced", false, 1, 3000, 66);
  EXPECT_EQ(top(10).dump(), json::parse(R"([{"path":"/r/dir/large","is_dir":false,"size":8192,"mtime_ms":0},)"
                                        R"({"path":"/r/small_but_allocated","is_dir":false,"size":4096,"mtime_ms":55},)"
                                        R"({"path":"/r/dir/replaced","is_dir":false,"size":3000,"mtime_ms":66},)"
                                        R"({"path":"/r/huge_folder/a","is_dir":false,"size":2000,"mtime_ms":0}])")
                                .dump());
  // A count of zero answers an empty array, and volume 2 was never installed.
  EXPECT_EQ(top(0), json::array());
  EXPECT_EQ(space::top_files(state_, 2, 5), reply::Answer::failure("volume not scanned"));
}

// Many slices of rows, each with its own picks: the answer is still the overall largest.
TEST_F(TopFilesTest, TheLargestOverEverySliceAndAtMost1000) {
  IndexBuilder b;
  const uint64_t files = 300'000;
  // (i * 7919) % files + 1 gives each i its own size from 1 to 300000, since 7919 shares no factor
  // with 300000. So the 1000 largest are 300000 down to 299001, even though 5000 are asked for.
  for (uint64_t i = 0; i < files; ++i) b.raw(100 + i, "f", mft::kRootFrn, false, (i * 7919) % files + 1);
  install(1, b.build("/r"));
  const std::vector<uint32_t> rows = space::largest_files(state_.indexes.lock()->at(1), 5000);
  ASSERT_EQ(rows.size(), 1000u);
  const auto indexes = state_.indexes.lock();
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(indexes->at(1).rows[rows[i]].alloc, files - i) << i;
}

// Enough rows for many slices, whose selections are merged: the same sizes as a full sort.
TEST(LargestFiles, SeveralSlicesGiveTheSizesOfAFullSort) {
  IndexBuilder b;
  std::mt19937 rng(3);
  for (int i = 0; i < 200'000; ++i) b.file("d" + std::to_string(i % 50) + "/f" + std::to_string(i), 1, rng() % 5000);
  const mft::VolumeIndex index = b.build("/r");
  std::vector<uint64_t> sorted;
  for (const mft::Entry& e : index.rows)
    if (!e.is_dir && e.alloc > 0) sorted.push_back(e.alloc);
  std::sort(sorted.begin(), sorted.end(), std::greater<>());
  for (const uint64_t count : {uint64_t(1), uint64_t(999), uint64_t(1000)}) {
    std::vector<uint64_t> picked;
    for (const uint32_t row : space::largest_files(index, count)) picked.push_back(index.rows[row].alloc);
    EXPECT_EQ(picked, std::vector<uint64_t>(sorted.begin(), sorted.begin() + ptrdiff_t(count))) << count;
  }
}

}  // namespace
