// The scan and the restore through the real application: HTTP bridge, dispatcher, runtime and
// event stream, with the program started twice on one home folder.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "live_fixture.h"
#include "support/served_app.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;

// The counts a page compares: the same location must come back with the same numbers.
json counts(const json& stats) {
  return {stats.at("vol"), stats.at("root"), stats.at("files"), stats.at("dirs"), stats.at("total_bytes")};
}

// What a hostile or confused page sends: nothing is scanned, moved or stored for a path with a
// NUL byte or a relative one, and another spelling of an indexed folder rescans it.
TEST(ScanEndToEnd, PathsFromThePageAreCheckedAndResolved) {
  TempDir home;
  live_testing::Tree tree;
  tree.write("tree/a", 10);
  tree.symlink(tree.at("tree"), "link");
  ServedApp app(home.path());
  const std::string nul = json{{"path", tree.at("tree") + std::string("/\0x", 3)}}.dump();
  const std::pair<const char*, std::string> refused[] = {
      {"scan_path", nul},
      {"scan_path", R"({"path":"../../etc"})"},
      {"delete_paths", R"({"paths":["a"]})"},
      {"add_exclude", R"({"term":"/x\u0000y"})"},
      {"open_path", R"({"path":"a"})"},
  };
  for (const auto& [command, args] : refused) EXPECT_EQ(app.invoke(command, args).status, 500) << command << args;
  EXPECT_EQ(app.invoke("list_indexed").body, "[]");
  EXPECT_EQ(app.invoke("list_excludes").body, "[]");

  ASSERT_EQ(app.invoke("scan_path", json{{"path", tree.at("tree")}}.dump()).status, 200);
  for (const std::string& spelling : {tree.root() + "//tree", tree.root() + "/./tree/", tree.at("link")}) {
    const ServedApp::Reply reply = app.invoke("scan_path", json{{"path", spelling}}.dump());
    ASSERT_EQ(reply.status, 200) << spelling << ": " << reply.body;
    EXPECT_EQ(json::parse(reply.body).at("root"), tree.at("tree")) << spelling;
  }
  EXPECT_EQ(json::parse(app.invoke("list_indexed").body).size(), 1u);
  EXPECT_EQ(app.stop(), 0);
}

TEST(ScanEndToEnd, ScannedRestoredAndKeptCurrentAcrossARestart) {
  TempDir home;
  live_testing::Tree tree;
  for (int d = 0; d < 20; ++d)  // enough for the walk to outlast the ticker's start
    for (int f = 0; f < 100; ++f) tree.write("d" + std::to_string(d) + "/f" + std::to_string(f), 10);

  json scanned;
  {
    ServedApp app(home.path());
    const ServedApp::Reply reply = app.invoke("scan_path", json{{"path", tree.root()}}.dump());
    ASSERT_EQ(reply.status, 200) << reply.body;
    scanned = json::parse(reply.body);
    EXPECT_EQ(scanned.at("files"), 2000);
    EXPECT_EQ(scanned.at("dirs"), 20);
    EXPECT_EQ(scanned.at("live"), true);
    EXPECT_EQ(scanned.at("restored"), false);
    const auto progress = app.wait_for_event("scan-progress");
    ASSERT_TRUE(progress);
    EXPECT_EQ(json::parse(progress->data).at("root"), tree.root());
    EXPECT_EQ(app.invoke("scan_path", json{{"path", tree.at("d1")}}.dump()).body.substr(0, 8), "COVERED|");
    EXPECT_EQ(app.stop(), 0);  // the exit saves the cache with its position
  }

  ServedApp app(home.path());
  const auto restored = app.wait_for_event("index-restored");
  ASSERT_TRUE(restored);
  const json stats = json::parse(restored->data);
  EXPECT_EQ(counts(stats), counts(scanned));
  EXPECT_EQ(stats.at("restored"), true);
  EXPECT_EQ(stats.at("live"), true);

  // A change made while the monitor still replays is applied without an "index-update" of its
  // own (updates are at most 300 ms apart); one made while it follows the stream is announced.
  // A new file a second, until one is: a busy machine may take a while to catch up.
  const auto patience = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  std::optional<ServedApp::Event> update;
  int written = 0;
  while (!update && std::chrono::steady_clock::now() < patience) {
    tree.write("d3/new" + std::to_string(written++), 5000);
    update = app.wait_for_event("index-update", 0, std::chrono::seconds(1));
  }
  ASSERT_TRUE(update);
  const json updated = json::parse(update->data);
  EXPECT_EQ(updated.at("vol"), stats.at("vol"));
  EXPECT_GT(updated.at("files"), 2000);
  json listed;
  for (bool first = true; (listed.empty() || listed[0].at("files") != 2000 + written) &&
                          std::chrono::steady_clock::now() < patience + std::chrono::minutes(1);
       first = false) {
    if (!first) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    listed = json::parse(app.invoke("list_indexed").body);
  }
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].at("files"), 2000 + written);
  EXPECT_EQ(listed[0].at("live"), true);
}

}  // namespace
