#include "features/analysis/space/result_map.h"

#include <gtest/gtest.h>

#include <string>

#include "base/page_path.h"
#include "space_fixture.h"
#include "support/index_check.h"

namespace {

using nlohmann::json;
using testing_support::IndexBuilder;

class ResultMapTest : public testing_support::SpaceTest {
 protected:
  // Installs the index under vol and adds the rows of these frns to the stored result set.
  void match(uint32_t vol, const mft::VolumeIndex& index, const std::vector<uint64_t>& frns) {
    install(vol, index);
    auto results = state_.results.lock();
    for (uint64_t frn : frns) results->refs.emplace_back(vol, index.frn_index.find(frn));
  }
  json map() { return ok(space::result_map(state_)); }
};

TEST_F(ResultMapTest, FilesInOneDeepFolderCollapseTheTopDownToIt) {
  IndexBuilder b;
  const uint64_t x = b.file("a/b/c/x", 1, 30, 77);
  const uint64_t y = b.file("a/b/c/y", 1, 20);
  b.file("a/other", 1, 1000);  // not matched
  match(1, b.build("/r"), {y, x});
  const json out = map();
  EXPECT_EQ(out.at("files"), 2);
  EXPECT_EQ(out.at("bytes"), 50);
  const json& top = out.at("root");
  EXPECT_EQ(top.at("path"), "/r/a/b/c");
  EXPECT_EQ(top.at("name"), "c");
  EXPECT_EQ(top.at("size"), 50);
  EXPECT_EQ(top.at("children").dump(),
            json::parse(R"([{"frn":)" + std::to_string(x) +
                        R"(,"name":"x","path":"/r/a/b/c/x","is_dir":false,"size":30,"mtime_ms":77,"children":[],)"
                        R"("truncated":0},{"frn":)" + std::to_string(y) +
                        R"(,"name":"y","path":"/r/a/b/c/y","is_dir":false,"size":20,"mtime_ms":0,"children":[],)"
                        R"("truncated":0}])")
                .dump());
}

TEST_F(ResultMapTest, ASingleFileUnderTheRootKeepsTheRootOnTop) {
  IndexBuilder b;
  const uint64_t f = b.file("f", 1, 8);
  match(1, b.build("/r"), {f});
  const json top = map().at("root");
  EXPECT_EQ(top.at("frn"), 5);
  EXPECT_EQ(top.at("name"), "/r");
  EXPECT_EQ(top.at("path"), "/r");
  EXPECT_EQ(top.at("mtime_ms"), 0);
  EXPECT_EQ(names(top.at("children")), std::vector<std::string>{"f"});
}

TEST_F(ResultMapTest, AFolderOf401FilesKeeps400AndSumsTheSmallest) {
  IndexBuilder b;
  std::vector<uint64_t> frns;
  for (int i = 0; i < 401; ++i) frns.push_back(b.file("d/f" + std::to_string(i), 1, uint64_t(10 + i)));
  b.file("e/g", 1, 1);
  frns.push_back(b.frn_of("e/g"));
  match(1, b.build("/r"), frns);
  const json d = map().at("root").at("children")[0];
  EXPECT_EQ(d.at("name"), "d");
  EXPECT_EQ(d.at("children").size(), 400u);
  EXPECT_EQ(d.at("truncated"), 10);
  EXPECT_EQ(d.at("children")[0].at("size"), 410);
}

TEST_F(ResultMapTest, TheVolumeWithMoreBytesIsMapped) {
  IndexBuilder small, large;
  const uint64_t s1 = small.file("s1", 1, 5), s2 = small.file("s2", 1, 5);  // more files, fewer bytes
  const uint64_t l1 = large.file("dir/l1", 1, 15);
  match(1, small.build("/small"), {s1, s2});
  match(2, large.build("/large"), {l1});
  const json out = map();
  EXPECT_EQ(out.at("files"), 1);
  EXPECT_EQ(out.at("bytes"), 15);
  EXPECT_EQ(out.at("root").at("path"), "/large/dir");
}

// Long result sets are grouped in slices: the volumes' files, interleaved over many slices, come
// out counted once each and in stored order (equal sizes keep it among the children).
TEST_F(ResultMapTest, ALongSetOnTwoVolumesKeepsEachVolumesFilesInStoredOrder) {
  IndexBuilder one, two;
  std::vector<uint64_t> ones, twos;
  for (int i = 0; i < 40'000; ++i) ones.push_back(one.file("a/f" + std::to_string(i), 1, 1));
  for (int i = 0; i < 30'000; ++i) twos.push_back(two.file("b/f" + std::to_string(29'999 - i), 1, 2));
  install(1, one.build("/one"));
  install(2, two.build("/two"));
  {
    const auto indexes = state_.indexes.lock();
    auto results = state_.results.lock();
    for (size_t i = 0; i < ones.size(); ++i) {
      results->refs.emplace_back(1, indexes->at(1).frn_index.find(ones[i]));
      if (i < twos.size()) results->refs.emplace_back(2, indexes->at(2).frn_index.find(twos[i]));
    }
  }
  const json out = map();
  EXPECT_EQ(out.at("files"), 30'000);
  EXPECT_EQ(out.at("bytes"), 60'000);
  const json& top = out.at("root");
  EXPECT_EQ(top.at("path"), "/two/b");
  EXPECT_EQ(top.at("size"), 60'000);
  EXPECT_EQ(top.at("truncated"), (30'000 - 400) * 2);
  ASSERT_EQ(top.at("children").size(), 400u);
  EXPECT_EQ(top.at("children")[0].at("name"), "f29999");
  EXPECT_EQ(top.at("children")[399].at("name"), "f29600");
}

TEST_F(ResultMapTest, FoldersTombstonesAndVanishedVolumesGiveNothingToMap) {
  IndexBuilder b;
  const uint64_t dir = b.dir("d");
  const uint64_t f = b.file("d/f", 1, 10);
  match(1, b.build("/r"), {dir, f});
  state_.results.lock()->refs.emplace_back(9, 0);     // no such volume
  state_.results.lock()->refs.emplace_back(1, 999);   // past the rows
  state_.indexes.lock()->at(1).apply_delete(f);       // replaced by a live change
  EXPECT_EQ(space::result_map(state_), reply::Answer::failure("no files in the results to map"));
  state_.results.lock()->refs.clear();
  EXPECT_EQ(space::result_map(state_), reply::Answer::failure("no files in the results to map"));
}

TEST_F(ResultMapTest, ABrokenChainCountsButStaysOutsideTheTree) {
  IndexBuilder b;
  const uint64_t kept = b.file("d/kept", 1, 5);
  b.raw(900, "lost", 12345, false, 40);
  match(1, b.build("/r"), {kept, 900});
  const json out = map();
  EXPECT_EQ(out.at("files"), 2);
  EXPECT_EQ(out.at("bytes"), 45);
  EXPECT_EQ(out.at("root").at("path"), "/r/d");
  EXPECT_EQ(out.at("root").at("size"), 5);
}

// 130 folders at most per file: a deeper file's bytes stop short of the root, so it counts but is
// in no node reachable from the top; the folders it did reach still carry its bytes.
TEST_F(ResultMapTest, AChainDeeperThanTheClimbStaysOutsideTheTree) {
  IndexBuilder b;
  std::string deep = "d";
  for (int i = 1; i < 140; ++i) deep += "/d";
  const uint64_t far = b.file(deep + "/far", 1, 1000);
  const uint64_t near = b.file("d/near", 1, 3);
  match(1, b.build("/r"), {far, near});
  const json out = map();
  EXPECT_EQ(out.at("files"), 2);
  EXPECT_EQ(out.at("bytes"), 1003);
  const json& top = out.at("root");
  EXPECT_EQ(top.at("path"), "/r/d");  // collapsed: the root's only child is d
  EXPECT_EQ(top.at("size"), 3);
  EXPECT_EQ(names(top.at("children")), std::vector<std::string>{"near"});
}

// A damaged index may name a file as the folder of another row: the inner file's bytes reach the
// folders above, while the outer file shows as a file of its own size, with no children.
TEST_F(ResultMapTest, ARowUnderAFileCountsAboveItButTheFileShowsNoChildren) {
  IndexBuilder b;
  const uint64_t outer = b.file("d/outer", 1, 7);
  b.file("d/e/other", 1, 2);
  b.raw(900, "inner", outer, false, 40);
  match(1, b.build("/r"), {outer, 900, b.frn_of("d/e/other")});
  const json top = map().at("root");
  EXPECT_EQ(top.at("path"), "/r/d");
  EXPECT_EQ(top.at("size"), 49);
  const json& first = top.at("children")[0];
  EXPECT_EQ(first.at("name"), "outer");
  EXPECT_EQ(first.at("size"), 7);
  EXPECT_EQ(first.at("is_dir"), false);
  EXPECT_TRUE(first.at("children").empty());
}

}  // namespace

// A small map with names to escape, two levels and a file of the root: the reply's exact text.
TEST_F(ResultMapTest, TheReplyTextIsExactlyAsThePageReadsIt) {
  IndexBuilder b;
  const uint64_t quoted = b.file("Docs/say \"hi\".txt", 5, 4096, 1000);
  const uint64_t tabbed = b.file("Docs/deep/tab\there", 7, 8192, -3);
  const uint64_t top = b.file("top.bin", 9, 12288, 0);
  match(1, b.build("/home/u"), {quoted, tabbed, top});
  EXPECT_EQ(space::result_map(state_).text,
            R"({"files":3,"bytes":24576,"root":{"frn":5,"name":"/home/u","path":"/home/u","is_dir":true,"size":)"
            R"(24576,"mtime_ms":0,"children":[{"frn":104,"name":"top.bin","path":"/home/u/top.bin","is_dir":fal)"
            R"(se,"size":12288,"mtime_ms":0,"children":[],"truncated":0},{"frn":100,"name":"Docs","path":"/home)"
            R"(/u/Docs","is_dir":true,"size":12288,"mtime_ms":0,"children":[{"frn":102,"name":"deep","path":"/h)"
            R"(ome/u/Docs/deep","is_dir":true,"size":8192,"mtime_ms":0,"children":[{"frn":103,"name":"tab\ther)"
            R"(e","path":"/home/u/Docs/deep/tab\there","is_dir":false,"size":8192,"mtime_ms":-3,"children":[],)"
            R"("truncated":0}],"truncated":0},{"frn":101,"name":"say \"hi\".txt","path":"/home/u/Docs/say \"hi\)"
            R"(".txt","is_dir":false,"size":4096,"mtime_ms":1000,"children":[],"truncated":0}],"truncated":0}],)"
            R"("truncated":0}})");
}

// Every node's path is its row's path_of_frn; below a chain too long to show whole, the root and
// the innermost names that path_of_frn gives after its mark.
TEST_F(ResultMapTest, EveryNodesPathIsItsRowsPath) {
  IndexBuilder b;
  std::string deep = "d0";
  for (int i = 1; i < 129; ++i) deep += "/d" + std::to_string(i);
  std::vector<uint64_t> files = {b.file(deep + "/far", 1, 1000), b.file("d0/near", 1, 3), b.file("d0/d1/mid", 1, 5)};
  const mft::VolumeIndex index = b.build("/r");
  match(1, index, files);
  const json out = map();
  size_t nodes = 0;
  const auto check = [&](const json& node, const auto& self) -> void {
    ++nodes;
    const std::string path = index.path_of_frn(node.at("frn"));
    const std::string_view mark = platform::kCutPathMark;
    const std::string expected = path.starts_with(mark) ? "/r/" + path.substr(mark.size()) : path;
    EXPECT_EQ(node.at("path"), expected) << node.at("name");
    for (const json& child : node.at("children")) self(child, self);
  };
  check(out.at("root"), check);
  EXPECT_EQ(nodes, 132u);  // d0 on top, 128 more folders, three files
}

// Subtrees written side by side and joined give the text that one thread writes node by node:
// whatever the grain, under a folder of more children than are written, names to escape, and a
// chain whose paths lose their outermost names.
TEST_F(ResultMapTest, SubtreesWrittenSideBySideJoinToTheSameText) {
  IndexBuilder b;
  std::vector<uint64_t> frns;
  for (int i = 0; i < 450; ++i) frns.push_back(b.file("wide/f\"" + std::to_string(i), 1, uint64_t(1 + i % 7), i));
  for (int i = 0; i < 60; ++i)
    frns.push_back(b.file("a" + std::to_string(i % 3) + "/b" + std::to_string(i % 5) + "/t\tab" + std::to_string(i), 1, 4096));
  std::string deep = "d0";
  for (int i = 1; i < 135; ++i) deep += "/d" + std::to_string(i);
  frns.push_back(b.file(deep + "/far", 1, 1000));
  frns.push_back(b.file(deep.substr(0, deep.find("/d131")) + "/near", 1, 10));
  match(1, b.build("/r"), frns);
  const std::optional<space::MapOut> map = space::map_results(state_);
  ASSERT_TRUE(map && map->tree);
  const size_t nodes = map->tree->nodes_below(map->top);
  std::string alone;
  space::append_json(alone, *map, nodes, 1);
  for (const size_t grain : {size_t{0}, size_t{1}, size_t{3}, size_t{40}, nodes - 1}) {
    std::string split = "[";  // text before it, which the join leaves in place
    space::append_json(split, *map, grain, 4);
    EXPECT_EQ(split, "[" + alone) << "grain " << grain;
  }
  EXPECT_EQ(space::result_map(state_).text, alone);
  EXPECT_GT(alone.size(), 50'000u);  // every path of the deep chain is long
}
