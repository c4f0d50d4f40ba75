#include "features/analysis/space/map_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/index_check.h"

namespace {

using Files = std::vector<std::pair<uint32_t, uint64_t>>;

// Every node reachable from the root with its fields and its children in order.
void dump(const space::MapTree& tree, uint32_t id, std::string& out) {
  out += std::to_string(tree.frn(id)) + ' ' + std::string(tree.name(id)) + ' ' + std::to_string(tree.size(id)) + ' ' +
         std::to_string(tree.mtime_ms(id)) + (tree.is_file(id) ? " f" : " d") + " [";
  for (const uint32_t child : tree.children(id)) dump(tree, child, out);
  out += "]\n";
}

std::string dump(const space::MapTree& tree) {
  std::string out;
  if (tree.root() != space::MapTree::kNone) dump(tree, tree.root(), out);
  return out;
}

// Enough files and folders that every step of the build is cut into several slices; sizes from
// a few values, so that most folders have children of equal size.
struct Fixture {
  mft::VolumeIndex index;
  Files files;
};

Fixture many_files(bool with_deep_chain) {
  testing_support::IndexBuilder b;
  std::mt19937 rng(7);
  std::vector<uint64_t> frns;
  for (int i = 0; i < 80'000; ++i) {
    const std::string folder = "a" + std::to_string(rng() % 6) + "/b" + std::to_string(rng() % 40) + "/c" +
                               std::to_string(rng() % 30);
    frns.push_back(b.file(folder + "/f" + std::to_string(i), 1, 4096 * (1 + rng() % 4), int64_t(rng() % 1000)));
  }
  if (with_deep_chain) {
    std::string deep = "deep";
    for (int i = 0; i < 140; ++i) deep += "/d";
    frns.push_back(b.file(deep + "/far", 1, 999));
  }
  b.raw(900'000, "lost", 12345, false, 40);  // its folder is not in the index
  frns.push_back(900'000);
  Fixture out{b.build("/r"), {}};
  for (const uint64_t frn : frns) {
    const uint32_t row = out.index.frn_index.find(frn);
    out.files.emplace_back(row, out.index.rows[row].alloc);
  }
  out.files.push_back(out.files[3]);  // one file given twice
  return out;
}

TEST(MapTree, SeveralThreadsBuildTheSameTreeAsOne) {
  for (const bool deep : {false, true}) {
    SCOPED_TRACE(deep ? "a chain deeper than the climb" : "every chain within the climb");
    const Fixture fixture = many_files(deep);
    const std::string alone = dump(space::MapTree(fixture.index, fixture.files, 130, 1));
    EXPECT_EQ(dump(space::MapTree(fixture.index, fixture.files, 130, 8)), alone);
    EXPECT_GT(std::count(alone.begin(), alone.end(), '\n'), 80'000);  // every file within the climb is on show
  }
}

}  // namespace

namespace {

size_t nodes_on_show(const space::MapTree& tree, uint32_t id) {
  size_t nodes = 0;
  for (const uint32_t child : tree.children(id)) nodes += 1 + nodes_on_show(tree, child);
  return nodes;
}

// Where the sizes are summed children-first, each folder counts every node below it, as many
// threads as build it.
TEST(MapTree, AFolderCountsTheNodesBelowIt) {
  testing_support::IndexBuilder b;
  std::vector<uint64_t> frns;
  for (int i = 0; i < 30'000; ++i)
    frns.push_back(b.file("a" + std::to_string(i % 4) + "/b" + std::to_string(i % 50) + "/f" + std::to_string(i), 1, 4096));
  const mft::VolumeIndex index = b.build("/r");
  Files files;
  for (const uint64_t frn : frns) files.emplace_back(index.frn_index.find(frn), 4096);
  for (const unsigned threads : {1u, 8u}) {
    const space::MapTree tree(index, files, 130, threads);
    const uint32_t folder = tree.children(tree.root())[0];
    for (const uint32_t id : {tree.root(), folder, tree.children(folder)[0]})
      EXPECT_EQ(tree.nodes_below(id), nodes_on_show(tree, id));
    EXPECT_EQ(tree.nodes_below(tree.root()), 30'000u + 4 + 100);  // the files, four a folders, 100 b folders
  }
}

}  // namespace
