#include "features/search/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/reply/json.h"
#include "installed_state.h"
#include "support/index_check.h"

namespace search {
namespace {

using Paths = std::vector<std::string>;

constexpr int64_t k2024 = 1'704'412'800'000;  // 2024-01-05, well after the bounds below

class SearchTest : public testing_support::InstalledState {
 protected:
  SearchOut run(const std::string& query, bool use_alloc = false, std::optional<std::vector<uint32_t>> scope = {}) {
    return search(state_, {query, false, use_alloc, std::move(scope)});
  }
};

// Three files whose index (name) order, path order, size order and time order all differ.
// Their allocated sizes are equal, so with useAlloc every size is a tie.
mft::VolumeIndex three_files() {
  testing_support::IndexBuilder b;
  b.file("z/a.txt", 10, 4096, k2024 + 300);
  b.file("y/b.txt", 30, 4096, k2024 + 100);
  b.file("x/c.txt", 20, 4096, k2024 + 200);
  return b.build("/r");
}

TEST_F(SearchTest, TheQueryChoosesTheOrderSizeBeforeTimeBeforePath) {
  install(1, three_files());
  struct Case {
    const char* query;
    bool use_alloc;
    Paths expected;
  };
  const Case cases[] = {
      // A lower size bound wins over a time bound: largest first.
      {"txt size:>1 modified:>2020-01-01", false, {"/r/y/b.txt", "/r/x/c.txt", "/r/z/a.txt"}},
      // A time bound alone: newest first.
      {"txt modified:>2020-01-01", false, {"/r/z/a.txt", "/r/x/c.txt", "/r/y/b.txt"}},
      // An upper size bound does not sort by size: path order, as with no bound.
      {"txt size:<1000", false, {"/r/x/c.txt", "/r/y/b.txt", "/r/z/a.txt"}},
      {"txt", false, {"/r/x/c.txt", "/r/y/b.txt", "/r/z/a.txt"}},
      // Allocated sizes all tie: largest first keeps the index order.
      {"txt size:>1", true, {"/r/z/a.txt", "/r/y/b.txt", "/r/x/c.txt"}},
  };
  for (const Case& c : cases) {
    const SearchOut out = run(c.query, c.use_alloc);
    EXPECT_TRUE(out.sorted) << c.query;
    EXPECT_EQ(out.total, 3u) << c.query;
    EXPECT_EQ(stored_paths(), c.expected) << c.query;
  }
}

TEST_F(SearchTest, EqualTimesKeepIndexOrderNewestFirst) {
  testing_support::IndexBuilder b;
  b.file("z/p1", 1, 1, k2024);
  b.file("y/p2", 1, 1, k2024 + 5);
  b.file("x/p3", 1, 1, k2024);
  install(1, b.build("/r"));
  run("p modified:>2020-01-01");
  EXPECT_EQ(stored_paths(), (Paths{"/r/y/p2", "/r/z/p1", "/r/x/p3"}));
}

TEST_F(SearchTest, FoldersSortByTheirAggregateButNeverCountInBytes) {
  testing_support::IndexBuilder b;
  b.file("d/in", 10, 5000);
  b.file("top", 3000, 3000);
  install(1, b.build("/r"));

  SearchOut out = run("size:>0");
  EXPECT_EQ(out.total, 3u);
  EXPECT_EQ(out.bytes, 3010u);  // logical sizes of the two files
  EXPECT_EQ(stored_paths(), (Paths{"/r/d", "/r/top", "/r/d/in"}));

  out = run("size:>0", true);
  EXPECT_EQ(out.bytes, 8000u);                                      // allocated sizes of the two files
  EXPECT_EQ(stored_paths(), (Paths{"/r/d", "/r/d/in", "/r/top"}));  // 5000 ties keep index order
}

TEST_F(SearchTest, ScopeSelectsInstalledIndexesSearchedInRootOrder) {
  testing_support::IndexBuilder one, two;
  one.file("hit", 1, 1);
  one.dir("d");
  two.file("hit", 2, 2);
  install(1, one.build("/r/b"));  // 2 rows
  install(2, two.build("/r/a"));  // 1 row
  struct Case {
    std::optional<std::vector<uint32_t>> scope;
    Paths roots;
    uint64_t indexed;
    uint64_t bytes;
  };
  const Case cases[] = {
      {std::nullopt, {"/r/a", "/r/b"}, 3, 3},
      {std::vector<uint32_t>{}, {"/r/a", "/r/b"}, 3, 3},
      {std::vector<uint32_t>{1}, {"/r/b"}, 2, 1},
      {std::vector<uint32_t>{7}, {}, 0, 0},           // a forgotten id selects nothing
      {std::vector<uint32_t>{1, 1}, {"/r/b"}, 2, 1},  // a repeated id selects its index once
      {std::vector<uint32_t>{1, 7, 2}, {"/r/a", "/r/b"}, 3, 3},
  };
  for (const Case& c : cases) {
    const SearchOut out = run("hit", false, c.scope);
    EXPECT_EQ(out.roots, c.roots);
    EXPECT_EQ(out.indexed, c.indexed);
    EXPECT_EQ(out.bytes, c.bytes);
    EXPECT_EQ(out.total, c.roots.size());
    EXPECT_EQ(stored().refs.size(), c.roots.size());
  }
}

TEST_F(SearchTest, AQueryThatAsksForNothingEmptiesTheStoredSet) {
  testing_support::IndexBuilder b;
  b.file("a", 1, 1);
  install(1, b.build("/r"));
  for (const char* query : {"", " \t\u3000", "size:", "ext: ! not: path:", ",,,", "modified:3"}) {
    set_results({{1, 0}});
    const uint64_t version = stored().version;
    const SearchOut out = run(query);
    EXPECT_EQ(out, (SearchOut{0, 0, out.elapsed_ms, 1, false, {"/r"}})) << '"' << query << '"';
    EXPECT_TRUE(stored().refs.empty()) << query;
    EXPECT_GT(stored().version, version) << query;
  }
}

TEST_F(SearchTest, TheFolderKindAloneFindsEveryVisibleFolder) {
  testing_support::IndexBuilder b;
  b.file("a/b/f", 1, 1);
  b.dir("c");
  install(1, b.build("/r"));
  EXPECT_EQ(run("type:dir").total, 3u);
  EXPECT_EQ(stored_paths(), (Paths{"/r/a", "/r/a/b", "/r/c"}));
}

TEST_F(SearchTest, WithNoHitsOnlyALowerSizeBoundCountsAsSorted) {
  testing_support::IndexBuilder b;
  b.file("a", 1, 1, k2024);
  install(1, b.build("/r"));
  struct Case {
    const char* query;
    bool sorted;
  };
  for (const Case& c :
       {Case{"zzz size:>1", true}, Case{"zzz modified:>2020-01-01", false}, Case{"zzz", false}, Case{"a", true}}) {
    EXPECT_EQ(run(c.query).sorted, c.sorted) << c.query;
  }
}

// `hits` files named hit00000, ... spread over two roots, even numbers under /r/b (volume 1),
// odd under /r/a (volume 2). The first file of each index lies in a folder "z", the others in
// "a", so the found order (indexes by root, rows by name) and the path order differ.
void install_hits(testing_support::InstalledState& fixture, size_t hits) {
  testing_support::IndexBuilder even, odd;
  for (size_t i = 0; i < hits; ++i) {
    char name[32];  // room for any size_t
    std::snprintf(name, sizeof name, "hit%05zu", i);
    (i % 2 ? odd : even).file((i < 2 ? "z/" : "a/") + std::string(name), 1, 1);
  }
  fixture.install(1, even.build("/r/b"));
  fixture.install(2, odd.build("/r/a"));
}

TEST_F(SearchTest, TenThousandHitsAreSortedByPath) {
  install_hits(*this, 10'000);
  const SearchOut out = run("hit");
  EXPECT_TRUE(out.sorted);
  const Paths paths = stored_paths();
  ASSERT_EQ(paths.size(), 10'000u);
  EXPECT_EQ(paths.front(), "/r/a/a/hit00003");
  EXPECT_EQ(paths.back(), "/r/b/z/hit00000");
  EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
}

TEST_F(SearchTest, AboveTenThousandHitsKeepTheFoundOrder) {
  install_hits(*this, 10'001);
  const SearchOut out = run("hit");
  EXPECT_FALSE(out.sorted);
  EXPECT_EQ(out.total, 10'001u);
  const Paths paths = stored_paths();
  ASSERT_EQ(paths.size(), 10'001u);
  EXPECT_EQ(paths[0], "/r/a/z/hit00001");  // the index of the first root, by name
  EXPECT_EQ(paths[1], "/r/a/a/hit00003");
  EXPECT_EQ(paths[5000], "/r/b/z/hit00000");  // then the next root's
  EXPECT_EQ(paths[5001], "/r/b/a/hit00002");
}

TEST(SearchOutTest, WritesItsKeysInOrder) {
  const SearchOut out{3, 10, 1.5, 7, true, {"/a", "/b\"c"}};
  EXPECT_EQ(reply::encode(out),
            R"({"total":3,"bytes":10,"elapsed_ms":1.5,"indexed":7,"sorted":true,"roots":["/a","/b\"c"]})");
}

}  // namespace
}  // namespace search
