/*
 * Tests byte-level path rules and the exact-before-folded matcher. Paths split only at '/', with
 * '\' kept as a name byte. Normal forms drop empty and '.' names and resolve '..' by text alone.
 * Containment is strict unless the _or_equal form is used. ExactFirst ranks candidate folders: an
 * exact match beats folded ones, a deeper match beats a shallower one, and two folded matches at
 * the same depth leave no choice.
 */
#include "base/path/path_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/path/exact_first.h"

namespace {

using paths::Match;

TEST(PathRules, ComponentsSplitAtSlashOnly) {
  struct Case {
    std::string path;
    std::vector<std::string_view> names;
  } cases[] = {
      {"/", {}},
      {"", {}},
      {"/a/b", {"a", "b"}},
      {"//a///b/", {"a", "b"}},
      {"/a/./b", {"a", "b"}},
      {"/a\\b.txt", {"a\\b.txt"}},
      {"/x/../y", {"x", "..", "y"}},
      {"rel/name", {"rel", "name"}},
      {"/caf\xef\xbf\xbd/x", {"caf\xef\xbf\xbd", "x"}},
  };
  // Empty names from repeated slashes and '.' are dropped, but '..' stays, since components does
  // no resolution.
  for (const Case& c : cases) EXPECT_EQ(paths::components(c.path), c.names) << c.path;
}

TEST(PathRules, NormalSpelling) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"/", "/"},           {"//", "/"},          {"/a/", "/a"},          {"/a//b///", "/a/b"},
      {"/a/./b/.", "/a/b"}, {"/a/b/../c", "/a/c"}, {"/..", "/"},          {"/../a", "/a"},
      {"a/../..", ".."},    {"./a", "a"},         {"a/..", "."},          {"/a\\", "/a\\"},
      {"/a\\/b", "/a\\/b"}, {"", ""},
  };
  // A relative path keeps a surplus '..' ('a/../..' gives '..'), while at the root it has nowhere
  // to go ('/../a' gives '/a').
  for (const Case& c : cases) {
    EXPECT_EQ(paths::normal(c.in), c.out) << c.in;
    EXPECT_TRUE(paths::is_normal(paths::normal(c.in))) << c.in;
    // is_normal must hold exactly for the inputs that normal leaves unchanged.
    EXPECT_EQ(paths::is_normal(c.in), c.in == c.out) << c.in;
  }
}

TEST(PathRules, InsideIsStrictAndEqualIsNamedApart) {
  struct Case {
    std::string path, folder;
    bool inside, inside_or_equal;
  } cases[] = {
      {"/a/b", "/a", true, true},
      {"/a", "/a", false, true},
      {"/ab", "/a", false, false},
      {"/a\\b", "/a", false, false},  // "\" is a name byte: "a\b" is not inside "a"
      {"/a", "/", true, true},
      {"/", "/", false, true},
      {"/A/b", "/a", false, false},  // exact: the case sibling holds nothing
      {"/a", "/a/b", false, false},
  };
  for (const Case& c : cases) {
    // The _or_equal form also admits the folder itself, so '/' is in '/' only there.
    EXPECT_EQ(paths::is_inside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
    EXPECT_EQ(paths::is_inside_or_equal(c.path, c.folder), c.inside_or_equal) << c.path << " in " << c.folder;
  }
  // The rest comes without a leading slash and is empty for the folder itself. A text-only prefix
  // such as '/ab' under '/a' gives nullopt.
  EXPECT_EQ(paths::below("/a/b/c", "/a"), "b/c");
  EXPECT_EQ(paths::below("/a", "/a"), "");
  EXPECT_EQ(paths::below("/x/y", "/"), "x/y");
  EXPECT_EQ(paths::below("/ab", "/a"), std::nullopt);
}

TEST(PathRules, NamesAndParents) {
  // Only trailing slashes are cut, with no '..' resolved; a path of only slashes keeps one.
  for (const auto& [path, trimmed] : {std::pair{"/a/b/", "/a/b"}, {"a/b//", "a/b"}, {"/a/..//", "/a/.."},
                                       {"/", "/"}, {"//", "/"}, {"", ""}})
    EXPECT_EQ(paths::without_trailing_slash(path), trimmed) << path;
  EXPECT_EQ(paths::base_name("/a/b\\c.txt"), "b\\c.txt");
  EXPECT_EQ(paths::base_name("/"), "/");
  EXPECT_EQ(paths::base_name("name"), "name");
  EXPECT_EQ(paths::parent_of("/a/b"), "/a");
  EXPECT_EQ(paths::parent_of("/a"), "/");
  EXPECT_EQ(paths::parent_of("/"), "");
  EXPECT_EQ(paths::joined("/", "a"), "/a");
  EXPECT_EQ(paths::joined("/x", "a"), "/x/a");
  std::string built = "/";
  for (std::string_view name : {"a", "b\\c"}) paths::append_joined(built, name);
  EXPECT_EQ(built, "/a/b\\c");
  EXPECT_TRUE(paths::is_single_name("a\\b"));
  // The view of length 3 keeps the embedded NUL, which is refused like '/', '.', '..' and the
  // empty name.
  for (std::string_view bad : {std::string_view(""), std::string_view("."), std::string_view(".."),
                                std::string_view("a/b"), std::string_view("a\0b", 3)})
    EXPECT_FALSE(paths::is_single_name(bad)) << bad;
}

TEST(ExactFirst, MatchesExactBeforeFolded) {
  struct Case {
    std::string path, folder;
    Match match;
  } cases[] = {
      {"/data/Photos/x", "/data/Photos", Match::kExact},
      {"/data/photos/x", "/data/Photos", Match::kFolded},
      {"/data/photosx", "/data/Photos", Match::kNone},
      {"/data/\xc3\xa9t\xc3\xa9/x", "/data/\xc3\x89t\xc3\xa9", Match::kFolded},  // "été" in "Été"
      {"/data/\xc3\xa9t\xc3\xa9/x", "/data/\xc3\xa9t\xc3\xa9", Match::kExact},
      {"/data/a\\b", "/data/A", Match::kNone},
  };
  // kFolded means the path matched only after case folding, non-ASCII letters included; 'a\b' is
  // one name, so it is no match.
  for (const Case& c : cases) EXPECT_EQ(paths::match_inside_or_equal(c.path, c.folder), c.match) << c.path;
  EXPECT_EQ(paths::match_name("Qx", "Qx"), Match::kExact);
  EXPECT_EQ(paths::match_name("qx", "Qx"), Match::kFolded);
  EXPECT_EQ(paths::match_name("\xef\xbf\xbd", "x"), Match::kNone);
}

// Where a path lies in a folder: the folder's names as the path spells them, and the rest cut
// between names, also when the lower-case forms differ in length ("İ" lowers to three bytes).
TEST(ExactFirst, BelowGivesTheFolderAsSpelledAndTheRest) {
  struct Case {
    std::string path, folder;
    Match how;
    std::string at, rest;
  } cases[] = {
      {"/data/Photos/x", "/data/Photos", Match::kExact, "/data/Photos", "x"},
      {"/data/photos/x/y", "/data/Photos", Match::kFolded, "/data/photos", "x/y"},
      {"/data/photos", "/data/Photos", Match::kFolded, "/data/photos", ""},
      {"/data/i\xcc\x87x/y", "/data/\xc4\xb0x", Match::kFolded, "/data/i\xcc\x87x", "y"},
      {"/data/\xc3\xa9t\xc3\xa9\\x", "/data/\xc3\x89t\xc3\xa9", Match::kNone, "", ""},  // "été\x" is one name
      {"/x", "/", Match::kExact, "/", "x"},
      {"/data/a", "data/a", Match::kNone, "", ""},
  };
  for (const Case& c : cases) {
    // On a match, at is the folder as the path spells it and rest follows it. A relative folder
    // never matches an absolute path.
    const paths::Below where = paths::match_below(c.path, c.folder);
    EXPECT_EQ(where.how, c.how) << c.path << " in " << c.folder;
    EXPECT_EQ(where.at, c.at) << c.path << " in " << c.folder;
    EXPECT_EQ(where.rest, c.rest) << c.path << " in " << c.folder;
    EXPECT_EQ(paths::match_inside_or_equal(c.path, c.folder), c.how) << c.path << " in " << c.folder;
  }
}

TEST(ExactFirst, ChoosesExactAnyRankAndRefusesFoldedTies) {
  paths::ExactFirst exact_late;
  // The arguments are index, match kind and depth: the exact offer at depth 1 wins over folded
  // ones at depths 9 and 12, whatever its order.
  exact_late.offer(0, Match::kFolded, 9);
  exact_late.offer(1, Match::kExact, 1);
  exact_late.offer(2, Match::kFolded, 12);
  EXPECT_EQ(exact_late.chosen(), 1u);
  EXPECT_EQ(exact_late.how(), Match::kExact);

  paths::ExactFirst folded_tie;
  folded_tie.offer(0, Match::kFolded, 5);
  folded_tie.offer(1, Match::kFolded, 5);
  // Two folded matches at the same greatest depth are ambiguous, so nothing is chosen.
  EXPECT_EQ(folded_tie.chosen(), std::nullopt);
  folded_tie.offer(2, Match::kFolded, 6);  // a deeper folded match is no tie
  EXPECT_EQ(folded_tie.chosen(), 2u);

  paths::ExactFirst deepest;
  deepest.offer(0, Match::kExact, 3);
  deepest.offer(1, Match::kExact, 7);
  deepest.offer(2, Match::kExact, 7);
  // Among exact matches at equal depth the earlier offer is kept, unlike folded ties.
  EXPECT_EQ(deepest.chosen(), 1u);

  EXPECT_EQ(paths::ExactFirst().chosen(), std::nullopt);
}

}  // namespace
