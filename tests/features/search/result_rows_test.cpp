// The "fetch_results" and "quick_search" rows of the command table: optional arguments that are
// absent or null take their defaults, and the rows answer with the JSON list of hits.
#include <gtest/gtest.h>

#include "command_rows.h"
#include "support/index_check.h"

namespace search {
namespace {

class ResultRows : public testing_support::CommandRows {
 protected:
  // Each test starts with one file "f" in /r under vol 1: logical size 10, allocated 4096, mtime
  // -1500.
  void SetUp() override {
    testing_support::IndexBuilder b;
    b.file("f", 10, 4096, -1500);
    install(1, b.build("/r"));
  }
};

TEST_F(ResultRows, FetchResultsReadsLogicalSizesUnlessAskedForAllocated) {
  set_results({{1, 0}});
  const char* logical = R"([{"path":"/r/f","is_dir":false,"size":10,"mtime_ms":-1500}])";
  // An absent, null or false useAlloc all give the logical size 10.
  for (const char* args : {R"({"offset":0,"count":5})", R"({"offset":0,"count":5,"useAlloc":null})",
                           R"({"offset":0,"count":5,"useAlloc":false})"})
    EXPECT_EQ(run("fetch_results", args), reply::Answer::json(logical)) << args;
  EXPECT_EQ(run("fetch_results", R"({"offset":0,"count":5,"useAlloc":true})"),
            reply::Answer::json(R"([{"path":"/r/f","is_dir":false,"size":4096,"mtime_ms":-1500}])"));
  // Offset 1 is past the one reference in the set, so the answer is the empty list "[]".
  EXPECT_EQ(run("fetch_results", R"({"offset":1,"count":5})"), reply::Answer::json("[]"));
}

TEST_F(ResultRows, QuickSearchPassesItsLimit) {
  testing_support::IndexBuilder b;
  for (const char* name : {"fa", "fb", "fc"}) b.file(name, 1, 1);
  install(2, b.build("/s"));
  const struct {
    const char* args;
    size_t rows;
  } cases[] = {{R"({"query":"f"})", 4}, {R"({"query":"f","limit":null})", 4}, {R"({"query":"f","limit":0})", 1},
               {R"({"query":"f","limit":2})", 2}, {R"({"query":""})", 0}};
  for (const auto& c : cases) {
    const reply::Answer answer = run("quick_search", c.args);
    // Stops before parsing the text of an answer that is not ok.
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(nlohmann::json::parse(answer.text).size(), c.rows) << c.args;
  }
}

}  // namespace
}  // namespace search
