/*
 * Tests dir_tree, which answers a JSON tree of a folder's largest children a few levels down.
 * Sizes come from the filtered aggregate, and the bytes of each node's dropped small children are
 * summed into truncated. Depth is clamped to 1..4 and children per node to 4..64, and zero-size
 * entries are never listed. A request carries a generation, and the child scans that build each
 * level stop once a newer generation is announced, checking before row zero and then every
 * kCheckRows rows.
 */
#include "features/analysis/space/dir_tree.h"

#include <gtest/gtest.h>

#include <string>

#include "features/analysis/space/child_scan.h"
#include "features/analysis/space/parent_rows.h"
#include "space_fixture.h"
#include "support/index_check.h"

namespace {

using nlohmann::json;
using testing_support::IndexBuilder;

class DirTreeTest : public testing_support::SpaceTest {
 protected:
  json tree(uint64_t depth, uint64_t per_node, std::optional<uint64_t> frn = std::nullopt) {
    // Builds a request for volume 1 at the given FRN, or at the root when none is given, and
    // unwraps the ok answer to JSON.
    return ok(space::dir_tree(state_, {at(1, frn), depth, per_node}, clock_));
  }
  // Levels below the top that have nodes.
  static int depth_of(const json& node) {
    int deepest = 0;
    // Each child adds one level, so a node without children counts 0.
    for (const json& child : node.at("children")) deepest = std::max(deepest, 1 + depth_of(child));
    return deepest;
  }
};

TEST_F(DirTreeTest, DepthIsClampedToOneToFourLevels) {
  IndexBuilder b;
  b.file("1/2/3/4/5/6/f", 1, 10);
  install(1, b.build("/r"));
  const struct {
    uint64_t depth;
    int levels;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {4, 4}, {9, 4}};
  // Depths 0 and 1 both give one level, and 9 is cut to 4.
  for (const auto& c : cases) EXPECT_EQ(depth_of(tree(c.depth, 8)), c.levels) << c.depth;
  // The deepest level's folder has no children, but its size counts everything below it.
  const json deepest = tree(4, 8).at("children")[0].at("children")[0].at("children")[0].at("children")[0];
  EXPECT_EQ(deepest.at("name"), "4");
  EXPECT_EQ(deepest.at("size"), 10);
  EXPECT_TRUE(deepest.at("children").empty());
  EXPECT_EQ(deepest.at("truncated"), 0);
}

TEST_F(DirTreeTest, PerNodeIsClampedAndTheDroppedBytesAreSummed) {
  IndexBuilder b;
  for (int i = 1; i <= 100; ++i) b.file("d/f" + std::to_string(i), 1, uint64_t(i));
  install(1, b.build("/r"));
  const uint64_t d = b.frn_of("d");
  const struct {
    uint64_t per_node;
    size_t kept;
  } cases[] = {{0, 4}, {1, 4}, {4, 4}, {5, 5}, {24, 24}, {64, 64}, {100, 64}};
  for (const auto& c : cases) {
    const json top = tree(1, c.per_node, d);
    ASSERT_EQ(top.at("children").size(), c.kept) << c.per_node;
    uint64_t dropped = 0;  // the smallest 100 - kept: 1 .. 100 - kept
    // For example, keeping 4 drops 1 + … + 96 = 4656, and keeping 64 drops 1 + … + 36 = 666.
    for (uint64_t size = 1; size <= 100 - c.kept; ++size) dropped += size;
    EXPECT_EQ(top.at("truncated"), dropped) << c.per_node;
    EXPECT_EQ(top.at("children")[0].at("size"), 100) << c.per_node;
    // Children run largest first, so the last one kept has size 100 - kept + 1; for example, 77
    // when 24 are kept.
    EXPECT_EQ(top.at("children")[c.kept - 1].at("size"), 100 - c.kept + 1) << c.per_node;
  }
}

TEST_F(DirTreeTest, ZeroSizesAreNeverCollectedAndAFolderOfFilesGivesOneLevel) {
  IndexBuilder b;
  b.file("d/a", 1, 30);
  b.file("d/zero", 0, 0);
  b.dir("d/empty");
  install(1, b.build("/r"));
  const json top = tree(4, 8, b.frn_of("d"));
  // The zero-byte file and the empty folder have no size, so neither is listed and no second level
  // exists.
  EXPECT_EQ(names(top.at("children")), std::vector<std::string>{"a"});
  EXPECT_EQ(depth_of(top), 1);
  // The top node carries the full path, while children carry bare names.
  EXPECT_EQ(top.at("name"), "/r/d");
  EXPECT_EQ(top.at("size"), 30);
}

TEST_F(DirTreeTest, TheTopNodeOfTheRootAndOfAFile) {
  IndexBuilder b;
  const uint64_t file = b.file("f", 1, 12, 999);
  install(1, b.build("/r"));
  // The root node is named by the location path and shows mtime_ms 0, while the file keeps its own
  // 999.
  EXPECT_EQ(tree(1, 8).dump(), json::parse(R"({"frn":5,"name":"/r","is_dir":true,"size":12,"mtime_ms":0,)"
                                           R"("truncated":0,"children":[{"frn":)" + std::to_string(file) +
                                           R"(,"name":"f","is_dir":false,"size":12,"mtime_ms":999,"truncated":0,)"
                                           R"("children":[]}]})")
                                   .dump());
  // Asked at a file, the tree answers an empty node marked is_dir with size 0 and no children.
  const json of_file = tree(2, 8, file);
  EXPECT_EQ(of_file.at("is_dir"), true);
  EXPECT_EQ(of_file.at("mtime_ms"), 0);
  EXPECT_EQ(of_file.at("size"), 0);
  EXPECT_TRUE(of_file.at("children").empty());
}

TEST_F(DirTreeTest, FiltersSizeTheTreeFromTheAggregate) {
  IndexBuilder b;
  b.file("d/old", 1, 500, now_ms_ - 100 * testing_support::kDayMs);
  b.file("d/new", 1, 900, now_ms_);
  b.file("e/new", 1, 700, now_ms_);
  install(1, b.build("/r"));
  space::TreeRequest request{at(1), 2, 8};
  request.view.filters.older_days = 30;
  const json top = ok(space::dir_tree(state_, request, clock_));
  // With older_days 30, only the 100-day-old 500-byte file passes. So e has no passing bytes and
  // is left out, and d holds only old.
  EXPECT_EQ(top.at("size"), 500);
  EXPECT_EQ(names(top.at("children")), std::vector<std::string>{"d"});
  EXPECT_EQ(names(top.at("children")[0].at("children")), std::vector<std::string>{"old"});
}

TEST_F(DirTreeTest, AnOlderGenerationIsSupersededBeforeRowZero) {
  IndexBuilder b;
  b.file("f", 1, 1);
  install(1, b.build("/r"));
  state_.space_gen = 3;
  space::TreeRequest request{at(1), 2, 8};
  request.view.gen = 2;
  // Generation 2 is older than space_gen 3, so the request fails as superseded.
  EXPECT_EQ(space::dir_tree(state_, request), reply::Answer::failure("superseded"));
  request.view.gen = 3;
  EXPECT_TRUE(space::dir_tree(state_, request).ok);
  request.view.vol = 7;
  // Volume 7 was never installed.
  EXPECT_EQ(space::dir_tree(state_, request), reply::Answer::failure("volume not scanned"));
}

// Every pass over the rows - each level of a tree - checks the generation before row 0 and then
// every 262,144 rows: a generation announced during a pass ends it at the next check.
TEST(ChildScan, ANewerGenerationEndsThePassAtTheNextCheck) {
  IndexBuilder b;
  // The checks fall at row 0 and at kCheckRows, so ten rows past that put the second check inside
  // the pass.
  const size_t rows = space::GenerationCheck::kCheckRows + 10;
  for (size_t i = 0; i < rows; ++i) b.raw(100 + i, "f", mft::kRootFrn, false, 1);
  const mft::VolumeIndex ix = b.build("/r");
  const std::vector<uint32_t> parents = space::build_parent_rows(ix);
  space::Frontier root(ix);
  root.add(mft::kRootFrn);

  std::atomic<uint64_t> space_gen{1};
  size_t visited = 0;
  // The generation turns 2 at the tenth child, but the pass continues until the check at
  // kCheckRows, having visited exactly that many rows, and then returns false.
  EXPECT_FALSE(space::scan_children(ix, parents, root, space::GenerationCheck(space_gen, 1), [&](uint32_t) {
    if (++visited == 10) space_gen = 2;
  }));
  EXPECT_EQ(visited, space::GenerationCheck::kCheckRows);

  visited = 0;
  // A default GenerationCheck never stops the pass, so every row is visited and true is returned.
  EXPECT_TRUE(space::scan_children(ix, parents, root, space::GenerationCheck(), [&](uint32_t) { ++visited; }));
  EXPECT_EQ(visited, rows);
  // A pass that is already stale at the start ends at the row-0 check.
  EXPECT_FALSE(space::scan_children(ix, parents, root, space::GenerationCheck(space_gen, 1), [](uint32_t) {}));
}

}  // namespace
