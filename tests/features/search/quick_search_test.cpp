#include "features/search/quick_search.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "installed_state.h"
#include "support/index_check.h"

namespace search {
namespace {

using Paths = std::vector<std::string>;

// "m" followed by i in four digits.
std::string numbered(int i) {
  char name[8];
  std::snprintf(name, sizeof name, "m%04d", i);
  return name;
}

class QuickSearch : public testing_support::InstalledState {
 protected:
  Paths run(const std::string& query, std::optional<uint64_t> limit = std::nullopt) {
    Paths paths;
    for (const Hit& hit : quick_search(state_, query, limit)) paths.push_back(hit.path);
    return paths;
  }
};

TEST(QuickRowLimit, AbsentZeroAndLargeLimits) {
  EXPECT_EQ(quick_row_limit(std::nullopt), 12u);
  EXPECT_EQ(quick_row_limit(0), 1u);
  EXPECT_EQ(quick_row_limit(8), 8u);
  EXPECT_EQ(quick_row_limit(50), 50u);
  EXPECT_EQ(quick_row_limit(500), 50u);
  EXPECT_EQ(quick_row_limit(UINT64_MAX), 50u);
}

TEST_F(QuickSearch, AnswersAtMostTheRowLimit) {
  testing_support::IndexBuilder b;
  for (int i = 0; i < 60; ++i) b.file(numbered(i), 1, 1);
  install(1, b.build("/r"));
  const struct {
    std::optional<uint64_t> limit;
    size_t rows;
  } cases[] = {{std::nullopt, 12}, {0, 1}, {8, 8}, {500, 50}};
  for (const auto& c : cases) EXPECT_EQ(run("m", c.limit).size(), c.rows);
}

TEST_F(QuickSearch, ShortestPathFirstThenLowerCasePathThenCollectionOrder) {
  testing_support::IndexBuilder b;
  b.file("a/bb", 1, 1);
  b.file("a/c", 1, 1);
  b.file("a/B", 1, 1);
  b.file("a/a", 1, 1);
  install(1, b.build("/x"));
  EXPECT_EQ(run("type:file"), (Paths{"/x/a/a", "/x/a/B", "/x/a/c", "/x/a/bb"}));

  // Two indexes of one root give equal keys: the one collected first (lower volume id) stays first.
  testing_support::IndexBuilder same;
  same.file("a/a", 7, 1);
  install(2, same.build("/x"));
  const std::vector<Hit> hits = quick_search(state_, "a type:file", std::nullopt);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].size, 1u);
  EXPECT_EQ(hits[1].size, 7u);
  const std::vector<Hit> first = quick_search(state_, "a type:file", 1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].size, 1u);
}

TEST_F(QuickSearch, TheLimitCutsThroughATierOfEqualLengths) {
  // Deep and long candidates come first in row order, the short ones later; the cut falls among
  // the paths of length 7, which the lower-case path then orders.
  testing_support::IndexBuilder b;
  for (const char* file : {"a1/deep/deeper/x", "a2/longer/x", "c/xc", "b/Ax", "a/ax", "dd/xx", "x"}) b.file(file, 1, 1);
  install(1, b.build("/r"));
  const struct {
    uint64_t limit;
    Paths expected;
  } cases[] = {
      {1, {"/r/x"}},
      {3, {"/r/x", "/r/a/ax", "/r/b/Ax"}},
      {5, {"/r/x", "/r/a/ax", "/r/b/Ax", "/r/c/xc", "/r/dd/xx"}},
      {7, {"/r/x", "/r/a/ax", "/r/b/Ax", "/r/c/xc", "/r/dd/xx", "/r/a2/longer/x", "/r/a1/deep/deeper/x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(run("x type:file", c.limit), c.expected) << c.limit;
}

TEST_F(QuickSearch, NeverAnswersSystemOrExcludedRows) {
  testing_support::IndexBuilder b;
  b.file("docs/note.txt", 1, 1);
  b.file(".config/note.txt", 1, 1);      // system: a dot folder
  b.file("node_modules/note.txt", 1, 1);  // system by name
  b.file("private/note.txt", 1, 1);
  install(1, b.build("/r", {"/r/private"}));
  EXPECT_EQ(run("note"), Paths{"/r/docs/note.txt"});
}

TEST_F(QuickSearch, CollectsOnlyTheFirst2000MatchesInRootAndRowOrder) {
  // Vol 2 comes first by root. Its 2,000 matches fill the cap before its own short "mz" (last in
  // row order) and before vol 1, whose "/b/m" is the shortest path of all.
  testing_support::IndexBuilder later;
  later.file("m", 1, 1);
  install(1, later.build("/b"));
  testing_support::IndexBuilder first;
  for (int i = 0; i < 2000; ++i) first.file(numbered(i), 1, 1);
  first.file("mz", 1, 1);
  install(2, first.build("/a"));

  const Paths paths = run("m", 50);
  ASSERT_EQ(paths.size(), 50u);
  EXPECT_EQ(paths.front(), "/a/m0000");
  EXPECT_EQ(paths.back(), "/a/m0049");

  // Below the cap, both appear and rank first.
  testing_support::IndexBuilder fewer;
  for (int i = 0; i < 1998; ++i) fewer.file(numbered(i), 1, 1);
  fewer.file("mz", 1, 1);
  install(2, fewer.build("/a"));
  EXPECT_EQ(run("m", 3), (Paths{"/b/m", "/a/mz", "/a/m0000"}));
}

TEST_F(QuickSearch, ABoundOrKindAloneIsAQuery) {
  testing_support::IndexBuilder b;
  b.file("d/f", 10, 4096, 1'000'000);
  install(1, b.build("/r"));
  EXPECT_EQ(run("size:>5"), (Paths{"/r/d", "/r/d/f"}));  // the folder by its aggregate
  EXPECT_EQ(run("modified:>1970-01-01"), Paths{"/r/d/f"});
  EXPECT_EQ(run("type:folder"), Paths{"/r/d"});
  // Sizes are logical for files and the aggregate for folders.
  const std::vector<Hit> hits = quick_search(state_, "size:>5", std::nullopt);
  EXPECT_EQ(hits, (std::vector<Hit>{{"/r/d", true, 4096, 0}, {"/r/d/f", false, 10, 1'000'000}}));
}

TEST_F(QuickSearch, AQueryThatAsksForNothingTakesNoLock) {
  testing_support::IndexBuilder b;
  b.file("f", 1, 1);
  install(1, b.build("/r"));
  // Taking `indexes` again on this thread would abort in the lock-order check.
  const auto held = state_.indexes.lock();
  for (const char* query : {"", "   ", "path: ! ext:", ",,,"}) EXPECT_TRUE(quick_search(state_, query, 5).empty());
}

TEST_F(QuickSearch, LeavesTheStoredResultSetAlone) {
  testing_support::IndexBuilder b;
  b.file("f", 1, 1);
  install(1, b.build("/r"));
  set_results({{1, 0}, {9, 9}});
  const state::StoredResults before = stored();
  EXPECT_EQ(run("f"), Paths{"/r/f"});
  EXPECT_EQ(stored().refs, before.refs);
  EXPECT_EQ(stored().version, before.version);
}

}  // namespace
}  // namespace search
