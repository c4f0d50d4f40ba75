// The disk-space commands through the real application: a scanned folder, then every command
// over the HTTP bridge as the main page calls it, with the exact texts of its failures.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

#include "support/served_app.h"
#include "support/served_calls.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;

class SpaceEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(tree_.path() + "/big/deep");
    std::filesystem::create_directories(tree_.path() + "/empty/inner");
    std::filesystem::create_directories(tree_.path() + "/Foo");
    std::filesystem::create_directories(tree_.path() + "/foo");
    write("big/deep/movie.bin", 200'000);
    write("big/notes.txt", 20'000);
    write("Foo/upper.txt", 9'000);
    write("foo/lower.txt", 5'000);
    write("small.txt", 10);
    const json scanned = call("scan_path", {{"path", tree_.path()}});
    vol_ = scanned.at("vol").get<uint32_t>();
  }
  void write(const std::string& relative, size_t bytes) { testing_support::write_bytes(tree_.sub(relative), bytes); }
  json call(const std::string& command, const json& args) { return testing_support::call_json(app_, command, args); }
  std::string failure(const std::string& command, const json& args) {
    const ServedApp::Reply reply = app_.invoke(command, args.dump());
    EXPECT_EQ(reply.status, 500) << command << ": " << reply.body;
    return reply.body;
  }
  std::vector<std::string> names(const json& items) {
    std::vector<std::string> out;
    for (const json& item : items) out.push_back(item.at("name"));
    return out;
  }

  TempDir home_;
  TempDir tree_;
  ServedApp app_{home_.path()};
  uint32_t vol_ = 0;
};

// The location is a folder inside a file system: its root says what is free there, and gives
// no capacity, which the folder shares with everything around it.
TEST_F(SpaceEndToEnd, ListsTheRootLargestFirstWithCrumbsAndTheFreeSpaceWhereItLives) {
  const json root = call("list_dir", {{"vol", vol_}});
  EXPECT_EQ(root.at("frn"), 5);
  EXPECT_EQ(root.at("path"), tree_.path());
  EXPECT_EQ(names(root.at("items")), (std::vector<std::string>{"big", "Foo", "foo", "small.txt", "empty"}));
  uint64_t summed = 0;
  for (const json& item : root.at("items")) summed += item.at("size").get<uint64_t>();
  EXPECT_EQ(root.at("total"), summed);
  EXPECT_EQ(root.at("truncated"), false);
  EXPECT_EQ(root.at("crumbs"), json::parse(R"([{"frn":5,"name":")" + tree_.path() + R"("}])"));
  EXPECT_TRUE(root.at("capacity").is_null());
  EXPECT_TRUE(root.at("free").is_null());
  EXPECT_GT(root.at("fs_free").get<uint64_t>(), 0u);

  const uint64_t big = root.at("items")[0].at("frn");
  const json listed = call("list_dir", {{"vol", vol_}, {"frn", big}, {"minBytes", 0}, {"gen", 0}});
  EXPECT_EQ(names(listed.at("items")), (std::vector<std::string>{"deep", "notes.txt"}));
  EXPECT_EQ(listed.at("crumbs").size(), 2u);
  EXPECT_EQ(listed.at("crumbs")[1], json({{"frn", big}, {"name", "big"}}));
  EXPECT_TRUE(listed.at("capacity").is_null());

  const json filtered_root = call("list_dir", {{"vol", vol_}, {"minBytes", 0}});
  EXPECT_EQ(names(filtered_root.at("items")), (std::vector<std::string>{"big", "Foo", "foo", "small.txt"}));
  EXPECT_TRUE(filtered_root.at("free").is_null());
  EXPECT_TRUE(filtered_root.at("fs_free").is_null());
}

TEST_F(SpaceEndToEnd, TreeLargestFilesAndEmptyFolders) {
  const json tree = call("dir_tree", {{"vol", vol_}, {"depth", 9}, {"perNode", 0}});
  EXPECT_EQ(tree.at("name"), tree_.path());
  EXPECT_EQ(tree.at("is_dir"), true);
  EXPECT_EQ(tree.at("mtime_ms"), 0);
  EXPECT_EQ(names(tree.at("children")), (std::vector<std::string>{"big", "Foo", "foo", "small.txt"}));
  EXPECT_EQ(tree.at("truncated"), 0);  // "empty" has no bytes, so it is never collected
  EXPECT_EQ(names(tree.at("children")[0].at("children")), (std::vector<std::string>{"deep", "notes.txt"}));

  const json top = call("top_files", {{"vol", vol_}, {"count", 2}});
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0].at("path"), tree_.path() + "/big/deep/movie.bin");
  EXPECT_EQ(top[0].at("is_dir"), false);
  EXPECT_EQ(top[1].at("path"), tree_.path() + "/big/notes.txt");

  EXPECT_EQ(call("find_empty_dirs", {{"path", tree_.path() + "/"}}), json::array({tree_.path() + "/empty"}));
  EXPECT_EQ(call("find_empty_dirs", {{"path", tree_.path() + "/Foo"}}), json::array());
}

TEST_F(SpaceEndToEnd, ResultMapOfASearch) {
  EXPECT_EQ(failure("result_map", json::object()), "no files in the results to map");
  call("search", {{"query", "movie"}});
  const json map = call("result_map", json::object());
  EXPECT_EQ(map.at("files"), 1);
  // One file deep in the location: the top collapses down to its folder.
  EXPECT_EQ(map.at("root").at("path"), tree_.path() + "/big/deep");
  EXPECT_EQ(names(map.at("root").at("children")), std::vector<std::string>{"movie.bin"});
  EXPECT_EQ(map.at("bytes"), map.at("root").at("size"));
}

TEST_F(SpaceEndToEnd, GenerationsAndFailureTexts) {
  EXPECT_EQ(call("set_space_gen", {{"gen", 7}}), 7);
  EXPECT_EQ(failure("list_dir", {{"vol", vol_}, {"gen", 6}}), "superseded");
  EXPECT_EQ(failure("dir_tree", {{"vol", vol_}, {"depth", 1}, {"perNode", 8}, {"gen", 6}}), "superseded");
  EXPECT_EQ(call("list_dir", {{"vol", vol_}, {"gen", 7}}).at("frn"), 5);
  EXPECT_EQ(call("set_space_gen", {{"gen", 3}}), 7);  // never lowered: the page learns the one in force
  EXPECT_EQ(failure("list_dir", {{"vol", vol_}, {"gen", 6}}), "superseded");

  EXPECT_EQ(failure("list_dir", {{"vol", 99}}), "volume not scanned");
  EXPECT_EQ(failure("dir_tree", {{"vol", 99}, {"depth", 1}, {"perNode", 8}}), "volume not scanned");
  EXPECT_EQ(failure("top_files", {{"vol", 99}, {"count", 1}}), "volume not scanned");
  EXPECT_EQ(failure("find_empty_dirs", {{"path", "/nowhere/at/all"}}), "that folder isn't in any scanned location");
  EXPECT_EQ(failure("find_empty_dirs", {{"path", tree_.path() + "/missing"}}), "folder not found in the index");
  EXPECT_EQ(failure("top_files", {{"vol", vol_}, {"count", -1}}).rfind("invalid args `count` for command `top_files`", 0),
            0u);
}

}  // namespace
