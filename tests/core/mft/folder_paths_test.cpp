/*
 * Checks that FolderPaths answers path_of_frn exactly as VolumeIndex::path_of_frn does, for every
 * row and parent of an index. Each tree is built with IndexBuilder, including broken parent
 * chains, loops, odd names, chains near 128 names and a random wide tree.
 */
#include "core/mft/folder_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/index_check.h"

namespace {

using testing_support::IndexBuilder;

// Every row's path, and those of a few numbers that name no row, read through one FolderPaths in
// a shuffled order (so that later rows find their folders kept by earlier ones), against
// path_of_frn.
void expect_paths_of_every_row(const mft::VolumeIndex& index, const std::string& label) {
  // The second number differs from kRootFrn only in bits 48 and up; each must still match whatever
  // the index answers.
  std::vector<uint64_t> frns = {mft::kRootFrn, mft::kRootFrn | uint64_t{0xBEEF} << 48, 12345};
  for (const mft::Entry& row : index.rows) frns.push_back(row.frn);
  // Parents are added too, so a parent such as 555 that names no row is also looked up.
  for (const mft::Entry& row : index.rows) frns.push_back(row.parent);
  // The fixed seed keeps the order, and any failure, reproducible.
  std::shuffle(frns.begin(), frns.end(), std::mt19937_64(7));
  // One FolderPaths serves every lookup, so folders kept from earlier calls are reused by later
  // ones.
  mft::FolderPaths paths(index);
  for (uint64_t frn : frns) EXPECT_EQ(paths.path_of_frn(frn), index.path_of_frn(frn)) << label << " frn " << frn;
}

// Counts folders, not separators: chain_of(3) gives "d0/d1/d2".
std::string chain_of(int folders) {
  std::string path = "d0";
  for (int i = 1; i < folders; ++i) path += "/d" + std::to_string(i);
  return path;
}

TEST(FolderPaths, EveryPathIsPathOfFrnsOwn) {
  struct Case {
    const char* label;
    const char* root;
    void (*fill)(IndexBuilder&);
  } cases[] = {
      {"plain", "/home/u", [](IndexBuilder& b) {
         b.file("a/b/c.txt", 1, 1);
         b.file("a/b/d.txt", 1, 1);
         b.file("a/e/f", 1, 1);
         b.file("top", 1, 1);
         b.dir("a/b/empty");
       }},
      {"at the file-system root", "/", [](IndexBuilder& b) { b.file("x/y/z", 1, 1); }},
      {"an empty root", "", [](IndexBuilder& b) { b.file("x/y/z", 1, 1); }},
      {"a broken chain", "/r", [](IndexBuilder& b) {
         b.file("kept/file", 1, 1);
         // The parent 555 names no row, so the climb from "below lost" ends without reaching the
         // root.
         b.raw(900, "lost", 555, true);
         b.raw(901, "below lost", 900, false);
       }},
      {"a loop", "/r", [](IndexBuilder& b) {
         // 900 and 901 name each other as parent, so a climb from 902 never reaches the root.
         b.raw(900, "x", 901, true);
         b.raw(901, "y", 900, true);
         b.raw(902, "in the loop", 901, false);
       }},
      {"names that end in a separator or are empty", "/r", [](IndexBuilder& b) {
         b.raw(900, "", mft::kRootFrn, true);
         b.raw(901, "odd/", 900, true);
         b.raw(902, "f", 901, false);
       }},
      // Chains around the most names a path is built with whole, beside a shallow file that
      // shares their top folders.
      {"127 names", "/r", [](IndexBuilder& b) { b.file(chain_of(126) + "/f", 1, 1); b.file("d0/g", 1, 1); }},
      {"128 names", "/r", [](IndexBuilder& b) { b.file(chain_of(127) + "/f", 1, 1); b.file("d0/g", 1, 1); }},
      {"129 names", "/r", [](IndexBuilder& b) { b.file(chain_of(128) + "/f", 1, 1); b.file("d0/g", 1, 1); }},
      {"131 names", "/r", [](IndexBuilder& b) { b.file(chain_of(130) + "/f", 1, 1); b.dir(chain_of(131)); }},
  };
  // Each case gets a fresh builder, so frns and rows never carry over between cases.
  for (const Case& c : cases) {
    IndexBuilder b;
    c.fill(b);
    expect_paths_of_every_row(b.build(c.root), c.label);
  }
}

TEST(FolderPaths, AWideTreeReadInAnyOrder) {
  IndexBuilder b;
  std::mt19937_64 random(3);
  // There are four top folders with up to five levels of s0 to s2 below them, so most of the 3000
  // files share folders.
  for (int i = 0; i < 3000; ++i) {
    std::string path = "f" + std::to_string(random() % 4);
    for (uint64_t depth = random() % 6; depth > 0; --depth) path += "/s" + std::to_string(random() % 3);
    b.file(path + "/file" + std::to_string(i), 1, 1);
  }
  expect_paths_of_every_row(b.build("/data"), "wide");
}

}  // namespace
