// The "search" and "sort_results" rows of the command table bind the page's arguments to the
// bodies: optional arguments that are absent or null take their defaults.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "command_rows.h"
#include "support/index_check.h"

namespace dispatch {
namespace {

using nlohmann::ordered_json;

using SearchRowsTest = testing_support::CommandRows;

// Each of the two volumes has one "hit", with logical sizes 3 and 5, so total is 2 and bytes is 3
// + 5 = 8.
TEST_F(SearchRowsTest, SearchTakesAbsentAndNullOptionsAsDefaults) {
  testing_support::IndexBuilder one, two;
  one.file("hit", 3, 4096);
  two.file("hit", 5, 4096);
  install(1, one.build("/r/a"));
  install(2, two.build("/r/b"));
  // An empty scope list searches every volume, like an absent or null scope.
  for (const char* args : {R"({"query":"hit"})", R"({"query":"hit","scope":null,"useAlloc":null,"includeSystem":null})",
                           R"({"query":"hit","scope":[]})"}) {
    const reply::Answer answer = run("search", args);
    ASSERT_TRUE(answer.ok) << answer.text;
    ordered_json reply = ordered_json::parse(answer.text);
    // elapsed_ms varies from run to run, so it is only checked to be non-negative and is then
    // erased. ordered_json keeps the answer's key order, so the dump comparison checks that order
    // too.
    EXPECT_GE(reply["elapsed_ms"].get<double>(), 0.0);
    reply.erase("elapsed_ms");
    EXPECT_EQ(reply.dump(), R"({"total":2,"bytes":8,"indexed":2,"sorted":true,"roots":["/r/a","/r/b"]})") << args;
  }
  // Scope [2] keeps only vol 2, and useAlloc counts its allocated 4096 bytes instead of 5.
  const reply::Answer on_disk = run("search", R"({"query":"hit","useAlloc":true,"scope":[2]})");
  EXPECT_EQ(ordered_json::parse(on_disk.text)["bytes"], 4096) << on_disk.text;
}

TEST_F(SearchRowsTest, SortResultsReadsItsKeyAndDirection) {
  testing_support::IndexBuilder b;
  // The logical and allocated sizes are in opposite orders (1 vs 2 logical, 9000 vs 10 allocated),
  // so the result shows which size the sort used.
  b.file("small", 1, 9000);
  b.file("large", 2, 10);
  install(1, b.build("/r"));
  set_results({{1, 0}, {1, 1}});
  for (const char* args : {R"({"key":"size","desc":true})", R"({"key":"size","desc":true,"useAlloc":null})"}) {
    const reply::Answer answer = run("sort_results", args);
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(ordered_json::parse(answer.text).begin().key(), "applied");
    // Descending by logical size puts "large" (2) before "small" (1).
    EXPECT_EQ(stored_paths(), (std::vector<std::string>{"/r/large", "/r/small"})) << args;
  }
  run("sort_results", R"({"key":"size","desc":true,"useAlloc":true})");
  // By allocated size the order flips: "small" (9000) before "large" (10).
  EXPECT_EQ(stored_paths(), (std::vector<std::string>{"/r/small", "/r/large"}));
  EXPECT_FALSE(run("sort_results", R"({"key":"size"})").ok);  // desc is required
}

}  // namespace
}  // namespace dispatch
