/*
 * Checks sort_results, which reorders the stored result set in place by a key and reports the key
 * it actually applied. The fixture builds files in b_ and installs them under volume 1 at /r.
 * store() then puts (volume, row) references in a chosen order, sort_results reorders them, and
 * stored_paths() reads them back. The tests pin down several rules. Only exact key strings are
 * honoured, and anything else falls back to name. Ascending keeps ties in stored order, while
 * descending reverses the whole ascending order. Folders sort by their aggregate size. References
 * that resolve to nothing stay in the set. Above 200000 references a path sort gives way to names,
 * and sorting never changes the set's version.
 */
#include "features/search/sort_results.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/reply/json.h"
#include "installed_state.h"
#include "support/index_check.h"

namespace search {
namespace {

using Paths = std::vector<std::string>;

// Each test fills b_, calls build() once, and may then store and sort several times.
class SortResultsTest : public testing_support::InstalledState {
 protected:
  // Installs what b_ holds under volume 1.
  void build() { install(1, b_.build("/r")); }

  // Stores references to the rows of these paths of b_, in this order.
  void store(const Paths& relative) {
    state::ResultSet refs;
    // row_of turns the builder's frn into the row the installed index gave it, since the row order
    // need not match the order the files were added.
    for (const std::string& path : relative) refs.emplace_back(1, row_of(1, b_.frn_of(path)));
    set_results(std::move(refs));
  }

  // Sorting changes the stored set, so a test that sorts again calls store() first.
  Paths sorted(const std::string& key, bool desc, bool use_alloc = false) {
    sort_results(state_, key, desc, use_alloc);
    return stored_paths();
  }

  testing_support::IndexBuilder b_;
};

// Keys compare exactly. Other case, a trailing space, an empty key or an unknown key all apply
// name, and `applied` says so.
TEST_F(SortResultsTest, OnlyTheExactKeysChooseTheirOrder) {
  b_.file("b/big", 30, 30, 100);
  b_.file("a/old", 20, 20, 50);
  b_.file("c/new", 10, 10, 300);
  build();
  store({"b/big", "a/old", "c/new"});
  struct Case {
    const char* key;
    const char* applied;
    Paths ascending;
  };
  // By name: big < new < old.
  const Paths by_name = {"/r/b/big", "/r/c/new", "/r/a/old"};
  // Times are old 50, big 100, new 300. Sizes are new 10, old 20, big 30. Paths run a/old < b/big
  // < c/new.
  const Case cases[] = {
      {"mtime", "mtime", {"/r/a/old", "/r/b/big", "/r/c/new"}},
      {"size", "size", {"/r/c/new", "/r/a/old", "/r/b/big"}},
      {"path", "path", {"/r/a/old", "/r/b/big", "/r/c/new"}},
      {"name", "name", by_name},
      {"", "name", by_name},
      {"Size", "name", by_name},
      {"MTIME", "name", by_name},
      {"path ", "name", by_name},
      {"other", "name", by_name},
  };
  for (const Case& c : cases) {
    const SortOut out = sort_results(state_, c.key, false, false);
    EXPECT_EQ(out.applied, c.applied) << '"' << c.key << '"';
    EXPECT_GE(out.elapsed_ms, 0.0);
    EXPECT_EQ(stored_paths(), c.ascending) << '"' << c.key << '"';
  }
}

TEST_F(SortResultsTest, AscendingKeepsTiesAndDescendingReversesThem) {
  b_.file("a", 5, 5);
  b_.file("b", 3, 3);
  b_.file("c", 5, 5);
  build();
  store({"a", "b", "c"});
  // a and c tie at 5. Ascending keeps a before c as stored, and descending gives exactly the
  // reverse, c before a.
  EXPECT_EQ(sorted("size", false), (Paths{"/r/b", "/r/a", "/r/c"}));
  store({"a", "b", "c"});
  EXPECT_EQ(sorted("size", true), (Paths{"/r/c", "/r/a", "/r/b"}));
}

TEST_F(SortResultsTest, NamesCompareLowerCasedAndByteWise) {
  // Only A, a and b go into the first set. The rest test byte order after lowercasing.
  for (const char* name : {"b", "A", "a", "éa", "abc", "ab", "zz"}) b_.file(name, 1, 1);
  build();
  const Paths set = {"b", "A", "a"};
  store(set);
  // A and a both lowercase to a and so tie, keeping stored order ascending and reversing
  // descending.
  EXPECT_EQ(sorted("name", false), (Paths{"/r/A", "/r/a", "/r/b"}));  // A and a tie
  store(set);
  EXPECT_EQ(sorted("name", true), (Paths{"/r/b", "/r/a", "/r/A"}));
  store({"éa", "zz", "abc", "ab"});
  // ab precedes abc as its prefix. éa comes after zz because its first byte lies above every ASCII
  // byte.
  EXPECT_EQ(sorted("name", false), (Paths{"/r/ab", "/r/abc", "/r/zz", "/r/éa"}));
}

TEST_F(SortResultsTest, AMissingTimeSortsBetweenNegativeAndLaterTimes) {
  b_.file("later", 1, 1, 100);
  // A time of 0 counts as missing, yet it sorts by its raw value, so it falls between -5 and 100.
  b_.file("missing", 1, 1, 0);
  b_.file("before1970", 1, 1, -5);
  build();
  store({"later", "missing", "before1970"});
  EXPECT_EQ(sorted("mtime", false), (Paths{"/r/before1970", "/r/missing", "/r/later"}));
}

TEST_F(SortResultsTest, FoldersCountWithTheirAggregateWhateverUseAlloc) {
  b_.file("d/in", 10, 5000);
  b_.file("top", 3000, 3000);
  build();
  const Paths set = {"d", "d/in", "top"};
  store(set);
  // d sorts after top, so its key is above 3000 even with logical sizes, where its only file
  // counts just 10.
  EXPECT_EQ(sorted("size", false), (Paths{"/r/d/in", "/r/top", "/r/d"}));
  store(set);
  // With allocated sizes, d and d/in tie at 5000 and keep their stored order.
  EXPECT_EQ(sorted("size", false, true), (Paths{"/r/top", "/r/d", "/r/d/in"}));  // 5000 ties keep order
}

TEST_F(SortResultsTest, ReferencesThatNameNothingStayWithTheNeutralKey) {
  b_.file("x", 7, 7, -10);
  b_.file("y", 9, 9, 10);
  build();
  // Volume 9 is not installed and row 99 does not exist, and stored_paths shows both as "?".
  const state::ResultSet set = {{1, 1}, {9, 0}, {1, 0}, {1, 99}};  // y, no volume, x, no row
  struct Case {
    const char* key;
    Paths expected;
  };
  // The two unresolved references take the neutral key and keep their relative order. For mtime
  // that key is 0, so they land after x's -10 and before y's 10.
  const Case cases[] = {
      {"size", {"?", "?", "/r/x", "/r/y"}},
      {"mtime", {"/r/x", "?", "?", "/r/y"}},  // key 0: after the negative time
      {"path", {"?", "?", "/r/x", "/r/y"}},
      {"name", {"?", "?", "/r/x", "/r/y"}},
  };
  for (const Case& c : cases) {
    set_results(set);
    sort_results(state_, c.key, false, false);
    EXPECT_EQ(stored_paths(), c.expected) << c.key;
    // Nothing is dropped: the count stays at four.
    EXPECT_EQ(stored().refs.size(), set.size());
  }
}

TEST_F(SortResultsTest, SmallSetsAnswerTheOrderAskedFor) {
  // An empty set and a one-element set have nothing to reorder, but they still report the
  // requested key.
  EXPECT_EQ(sort_results(state_, "mtime", true, false).applied, "mtime");
  EXPECT_TRUE(stored().refs.empty());
  set_results({{4, 4}});
  EXPECT_EQ(sort_results(state_, "path", true, false).applied, "path");
  EXPECT_EQ(stored().refs, (state::ResultSet{{4, 4}}));
}

TEST_F(SortResultsTest, ReorderingKeepsTheVersion) {
  set_results({{1, 1}, {1, 0}});
  const uint64_t version = stored().version;
  // A pure reorder leaves the version as it was, unlike a new search.
  sort_results(state_, "size", true, false);
  EXPECT_EQ(stored().version, version);
}

// Two rows whose path order and name order disagree: /r/a/z before /r/b/a by path, a before z
// by name. The set alternates them, the path row first.
TEST_F(SortResultsTest, PathOrderGivesWayToNamesAboveTwoHundredThousand) {
  const uint64_t late_name = b_.file("a/z", 1, 1);
  const uint64_t early_name = b_.file("b/a", 1, 1);
  build();
  const uint32_t z = row_of(1, late_name), a = row_of(1, early_name);
  struct Case {
    size_t refs;
    const char* applied;
    const char* first;
  };
  for (const Case& c : {Case{200'000, "path", "/r/a/z"}, Case{200'001, "name", "/r/b/a"}}) {
    state::ResultSet refs;
    // Odd i stores a and even i stores z, so the set begins with z, the first by path.
    for (size_t i = 0; i < c.refs; ++i) refs.emplace_back(1, i % 2 ? a : z);
    set_results(std::move(refs));
    // At 200000 references path applies and /r/a/z leads. One more switches to name, and a puts
    // /r/b/a first.
    EXPECT_EQ(sort_results(state_, "path", false, false).applied, c.applied) << c.refs;
    const Paths paths = stored_paths();
    EXPECT_EQ(paths.front(), c.first) << c.refs;
    // The last entry differs from the first, which shows that both rows are still present and
    // grouped.
    EXPECT_NE(paths.back(), c.first) << c.refs;
  }
}

TEST(SortOutTest, WritesAppliedThenElapsed) {
  // The keys are written in this order: applied, then elapsed_ms.
  EXPECT_EQ(reply::encode(SortOut{"path", 0.25}), R"({"applied":"path","elapsed_ms":0.25})");
}

}  // namespace
}  // namespace search
