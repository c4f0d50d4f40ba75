// The four result commands through the real application: a scanned folder, then search,
// paging, re-sorting and the quick search over the HTTP bridge, as the main page calls them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "support/served_app.h"
#include "support/served_calls.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;

// Each test gets its own fresh home folder and file tree. The tree holds two report files of 3000
// and 100 bytes, a 50-byte note and a 30000-byte photo, and it is scanned before the test body
// runs.
class SearchEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Creates docs and docs/old before the files below are written into them.
    std::filesystem::create_directories(tree_.path() + "/docs/old");
    write("docs/Report-2024.txt", 3000);
    write("docs/old/report-2019.txt", 100);
    write("docs/notes.md", 50);
    write("photo.jpg", 30000);
    // Scans the tree through the bridge, the same way the page starts a scan. ASSERT_EQ ends SetUp
    // on any status other than 200 and prints the reply body.
    const ServedApp::Reply scanned = app_.invoke("scan_path", json{{"path", tree_.path()}}.dump());
    ASSERT_EQ(scanned.status, 200) << scanned.body;
  }
  void write(const std::string& relative, size_t bytes) { testing_support::write_bytes(tree_.sub(relative), bytes); }
  json call(const std::string& command, const json& args) { return testing_support::call_json(app_, command, args); }
  std::vector<std::string> paths(const json& hits) {
    std::vector<std::string> out;
    // Cuts the tree's own prefix so the expected paths hold wherever the temporary tree lies.
    // Every hit must begin with tree_.path(), or substr throws.
    for (const json& hit : hits) out.push_back(hit.at("path").get<std::string>().substr(tree_.path().size()));
    return out;
  }

  // home_ and tree_ are declared before app_, so both exist before app_ is built from home_'s
  // path.
  TempDir home_;
  TempDir tree_;
  ServedApp app_{home_.path()};
};

TEST_F(SearchEndToEnd, SearchPageResortAndQuickSearch) {
  // "report" matches both report files, whatever their case. bytes is their sum: 3000 + 100 =
  // 3100.
  const json out = call("search", {{"query", "report"}});
  EXPECT_EQ(out.at("total"), 2);
  EXPECT_EQ(out.at("bytes"), 3100);
  EXPECT_EQ(out.at("sorted"), true);
  EXPECT_EQ(out.at("roots"), json::array({tree_.path()}));
  // With no bound in the query, the set comes back in path order. "old" must precede "Report", so
  // capital letters do not sort first.
  EXPECT_EQ(paths(call("fetch_results", {{"offset", 0}, {"count", 10}})),
            (std::vector<std::string>{"/docs/old/report-2019.txt", "/docs/Report-2024.txt"}));

  // Reorders the stored set in place by size, largest first. A page of one then holds the
  // 3000-byte file.
  call("sort_results", {{"key", "size"}, {"desc", true}});
  const json page = call("fetch_results", {{"offset", 0}, {"count", 1}});
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0].at("size"), 3000);
  EXPECT_EQ(page[0].at("is_dir"), false);

  // Only the 30000-byte photo passes the bound. The new search replaces the stored set, and asking
  // for 500 rows returns just the one that exists.
  EXPECT_EQ(call("search", {{"query", "size:>20kb"}}).at("total"), 1);
  EXPECT_EQ(paths(call("fetch_results", {{"offset", 0}, {"count", 500}})), std::vector<std::string>{"/photo.jpg"});

  // Quick search returns its hits directly, without touching the stored set, and lists Report-2024
  // first.
  EXPECT_EQ(paths(call("quick_search", {{"query", "rep"}, {"limit", 8}})),
            (std::vector<std::string>{"/docs/Report-2024.txt", "/docs/old/report-2019.txt"}));
}

TEST_F(SearchEndToEnd, BadArgumentsAnswerTheBridgeErrorAndKeepTheResults) {
  call("search", {{"query", "notes"}});
  const ServedApp::Reply bad = app_.invoke("fetch_results", json{{"offset", -1}, {"count", 5}}.dump());
  EXPECT_EQ(bad.status, 500);
  // rfind from position 0 checks that the body starts with this message.
  EXPECT_EQ(bad.body.rfind("invalid args `offset` for command `fetch_results`", 0), 0u) << bad.body;
  // The rejected call left the set from the "notes" search as it was.
  EXPECT_EQ(paths(call("fetch_results", {{"offset", 0}, {"count", 5}})), std::vector<std::string>{"/docs/notes.md"});
}

}  // namespace
