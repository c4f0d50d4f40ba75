/*
 * Tests execute, choose_anchor and effective_size, first on a small hand-built tree and then
 * against a brute-force reference. run turns result rows into lower-case full paths so that
 * expectations read as text. The QueryExecute fixture builds one tree whose names exercise
 * extensions, a dot-name and a literal "*". brute_force_accepts restates every filter row by row,
 * with no anchor and no scan. RandomQueries feeds it random indexes and specs, and
 * execute_on_threads must then return exactly the rows it accepts, in row order, whatever the
 * thread count.
 */
#include "core/query/execute.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "core/query/anchor.h"
#include "core/query/glob.h"
#include "core/query/parse.h"
#include "base/text/lower.h"
#include "support/index_check.h"

namespace query {
namespace {

using testing_support::IndexBuilder;

// The lower-case full paths of the rows a query matches, in result order.
std::vector<std::string> run(const mft::VolumeIndex& index, const Spec& spec) {
  std::vector<uint32_t> rows;
  execute(index, spec, rows);
  std::vector<std::string> paths;
  // Lower-casing makes expectations independent of the builder's mixed-case names such as "Photos"
  // and "/Root".
  for (uint32_t row : rows) paths.push_back(text::lower(index.full_path(row)));
  return paths;
}

// Parses with the one-argument form of parse, so age tokens would read the real clock.
std::vector<std::string> run(const mft::VolumeIndex& index, const char* query) {
  return run(index, parse(query));
}

using Paths = std::vector<std::string>;

// Rows come out in row order, which is lower-case name order right after the finishing pass.
class QueryExecute : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file arguments are logical size, allocated size and modification time, as the size and
    // time tests below read them. a.jpeg gets time 0, which counts as unknown, and x.tar.jpg
    // allocates nothing.
    b.dir("Photos", 5000);
    b.file("Photos/Beach.JPG", 100, 4096, 1000);
    b.file("Photos/x.tar.jpg", 99, 0, 2000);
    b.file("Photos/big.jpg", 101, 8192, 3000);
    b.file("docs/.jpg", 1, 1, 1);  // a dot-name: system
    b.file("docs/a.jpeg", 1, 1, 0);
    b.file("docs/a.jpg.bak", 1, 1, 1);
    b.file("docs/*a.txt", 1, 1, 1);
    b.dir("empty");
  }
  // The root is "/Root", so every lowered full path starts with "/root", which the path and not
  // tests rely on.
  mft::VolumeIndex build() { return b.build("/Root"); }
  IndexBuilder b;
};

TEST_F(QueryExecute, EmptyIndexAppendsNothing) {
  // The list starts with 42 to show that execute appends rather than replaces. The term query and
  // the empty Spec cover the anchored pass and the full row pass.
  std::vector<uint32_t> rows = {42};
  execute(IndexBuilder().build("/r"), parse("a"), rows);
  execute(IndexBuilder().build("/r"), Spec{}, rows);
  EXPECT_EQ(rows, std::vector<uint32_t>{42});
}

TEST_F(QueryExecute, KindOnlyHasNoAnchorAndFindsEveryVisibleFolder) {
  const mft::VolumeIndex index = build();
  // "docs" was never added with dir, yet it is listed: the builder makes parent folders for the
  // files it is given.
  EXPECT_EQ(run(index, "type:folder"), (Paths{"/root/docs", "/root/empty", "/root/photos"}));
  EXPECT_EQ(run(index, "type:file beach"), Paths{"/root/photos/beach.jpg"});
}

TEST_F(QueryExecute, HidesTombstonedAndExcludedRowsAlwaysAndSystemRowsUnlessAsked) {
  b.file("node_modules/lib.js", 1, 1);  // system by name
  b.file("private/key.js", 1, 1);
  b.file("gone.js", 1, 1);
  // The second build argument marks "/Root/private" as excluded, and gone.js is tombstoned after
  // the build through its frn.
  mft::VolumeIndex index = b.build("/Root", {"/Root/private"});
  index.rows[index.frn_index.find(b.frn_of("gone.js"))].deleted = true;
  Spec spec = parse(".js");
  // The ".js" term is the anchor here. lib.js is system and the other two rows are hidden, so
  // nothing shows until include_system is set.
  EXPECT_TRUE(run(index, spec).empty());
  spec.include_system = true;
  EXPECT_EQ(run(index, spec), Paths{"/root/node_modules/lib.js"});
  spec.terms.clear();  // no anchor: the same flags hold for the full row pass
  spec.kind = kKindFiles;
  EXPECT_THAT(run(index, spec), ::testing::Not(::testing::Contains("/root/private/key.js")));
  EXPECT_THAT(run(index, spec), ::testing::Not(::testing::Contains("/root/gone.js")));
}

TEST_F(QueryExecute, SizeBoundsAreExclusive) {
  const mft::VolumeIndex index = build();
  // Beach.JPG is exactly 100 bytes, so it fails both ">100b" and "<100b". Only the bounds 99 and
  // 101 admit it.
  EXPECT_EQ(run(index, "jpg size:>100b"), Paths{"/root/photos/big.jpg"});
  EXPECT_EQ(run(index, "jpg size:<100b"), (Paths{"/root/docs/a.jpg.bak", "/root/photos/x.tar.jpg"}));
  EXPECT_EQ(run(index, "jpg size:>99 size:<101"), Paths{"/root/photos/beach.jpg"});
  // With size_on_disk, the allocated sizes are compared: Beach's 4096 equals the bound and drops
  // out, and big's 8192 passes.
  Spec on_disk = parse("jpg size:>4096");
  on_disk.size_on_disk = true;
  EXPECT_EQ(run(index, on_disk), Paths{"/root/photos/big.jpg"});
}

TEST_F(QueryExecute, FoldersCompareByTheirAggregateWhateverTheFlag) {
  const mft::VolumeIndex index = build();
  // photos holds 4096 + 0 + 8192 allocated bytes; empty has no aggregate and counts as 0.
  EXPECT_EQ(run(index, "type:dir size:>12287 size:<12289"), Paths{"/root/photos"});
  EXPECT_EQ(effective_size(index, index.frn_index.find(b.frn_of("empty")), true), 0u);
  // docs holds 1 + 1 + 1 + 1 allocated bytes, so only the aggregate-less empty folder is below 1.
  EXPECT_EQ(run(index, "type:dir size:<1"), Paths{"/root/empty"});
}

TEST_F(QueryExecute, TimeBoundsIncludeTheLowerExcludeTheUpperAndNeverPassUnknownTimes) {
  const mft::VolumeIndex index = build();
  Spec spec;
  spec.exts = {"jpg", "jpeg"};
  // Lower bound 1000 keeps Beach at exactly 1000 and x.tar at 2000, while big at 3000 meets the
  // exclusive upper bound.
  spec.mtime_min = 1000;
  spec.mtime_max = 3000;
  EXPECT_EQ(run(index, spec), (Paths{"/root/photos/beach.jpg", "/root/photos/x.tar.jpg"}));
  spec.mtime_min = INT64_MIN;  // a.jpeg has no time (0) and still never passes
  spec.mtime_max = std::nullopt;
  EXPECT_EQ(run(index, spec), (Paths{"/root/photos/beach.jpg", "/root/photos/big.jpg", "/root/photos/x.tar.jpg"}));
}

TEST_F(QueryExecute, ExtensionsMatchOnlyAtTheEndAfterSomeName) {
  const mft::VolumeIndex index = build();
  Spec jpg = parse("ext:jpg");
  // A dot-name is system, so without this flag ".jpg" would be hidden for that reason alone.
  jpg.include_system = true;  // so that .jpg would show, were it a match
  EXPECT_EQ(run(index, jpg), (Paths{"/root/photos/beach.jpg", "/root/photos/big.jpg", "/root/photos/x.tar.jpg"}));
  // Several extensions are alternatives: a row passes if its name ends with any one of them.
  EXPECT_EQ(run(index, "ext:bak,jpeg"), (Paths{"/root/docs/a.jpeg", "/root/docs/a.jpg.bak"}));
}

TEST_F(QueryExecute, TermsGlobsAndAlternatives) {
  const mft::VolumeIndex index = build();
  // Both terms must occur in the name. Only the two "a.jp" names hold "a.j", and ".jpg" is hidden
  // as system.
  EXPECT_EQ(run(index, "a.j .jp"), (Paths{"/root/docs/a.jpeg", "/root/docs/a.jpg.bak"}));
  // A glob must match the whole name, so a.jpg.bak fails "*.jpg".
  EXPECT_EQ(run(index, "*.jpg"), (Paths{"/root/photos/beach.jpg", "/root/photos/big.jpg", "/root/photos/x.tar.jpg"}));
  EXPECT_EQ(run(index, "*.txt"), Paths{"/root/docs/*a.txt"});  // the name's "*" is no obstacle
  EXPECT_EQ(run(index, "*"), run(index, Spec{}));
  EXPECT_EQ(run(index, "*.bak,beach"), (Paths{"/root/docs/a.jpg.bak", "/root/photos/beach.jpg"}));
  // The or-group admits names matching "a.j*" or "*.txt", and the separate glob "*.*" then demands
  // a dot in each.
  EXPECT_EQ(run(index, "a.j*,*.txt *.*"), (Paths{"/root/docs/*a.txt", "/root/docs/a.jpeg", "/root/docs/a.jpg.bak"}));
  Spec empty_group;
  // A group with no pieces has nothing that can match, so it rejects every row.
  empty_group.or_groups = {{}};
  EXPECT_TRUE(run(index, empty_group).empty());
}

TEST_F(QueryExecute, PathAndNotTermsSeeTheLowerCaseFullPathWithItsRoot) {
  const mft::VolumeIndex index = build();
  // parse lowers "PHOTOS/" to "photos/", which occurs only in the paths below the photos folder.
  EXPECT_EQ(run(index, "path:PHOTOS/ jpg"), (Paths{"/root/photos/beach.jpg", "/root/photos/big.jpg", "/root/photos/x.tar.jpg"}));
  EXPECT_EQ(run(index, "jp !photos"), (Paths{"/root/docs/a.jpeg", "/root/docs/a.jpg.bak"}));
  // Every full path begins with "/root", so this not-term hides all rows.
  EXPECT_TRUE(run(index, "not:/root").empty());
  EXPECT_EQ(run(index, "path:/root/e").size(), 1u);
}

TEST_F(QueryExecute, ATermHoldingNulMatchesNothing) {
  // The blob holds "a.jpeg\0a.jpg.bak\0...": a term spanning the NUL must not find a row.
  const mft::VolumeIndex index = build();
  // The first text spans the NUL between two names in the blob, and the second is a bare NUL. Each
  // is tried both as a term and inside a glob.
  for (const std::string& text : {std::string("jpeg\0a.j", 8), std::string("\0", 1)}) {
    Spec term;
    term.terms = {text};
    EXPECT_TRUE(run(index, term).empty());
    Spec glob;
    glob.globs = {"*" + text + "*"};
    EXPECT_TRUE(run(index, glob).empty());
  }
  // The extension anchor ".jpg" + NUL must not stand in for the term that equals it.
  Spec with_ext;
  with_ext.terms = {std::string(".jpg\0", 5)};
  with_ext.exts = {"jpg"};
  EXPECT_TRUE(run(index, with_ext).empty());
}

struct AnchorCase {
  std::vector<std::string> terms, globs, exts;
  // nullopt when choose_anchor should find no anchor, which sends execute to the full row pass.
  std::optional<std::string> anchor;
};

TEST(QueryAnchor, LongestTermElseLongestGlobRunOfThreeBytesElseOneExtension) {
  const std::string nul("a\0b", 3);
  // A single extension yields ".ext" plus NUL, so the anchor only meets the ext at a name's end.
  // Two extensions give no anchor, because either may match.
  const AnchorCase cases[] = {
      {{"ab", "abc"}, {"*longer*"}, {}, "abc"},
      {{"xyz", "abc"}, {}, {}, "abc"},            // equal length: the later
      {{}, {"*.jpg"}, {"pdf"}, ".jpg"},
      {{}, {"*a*", "??"}, {}, std::nullopt},      // no run of 3 bytes
      {{}, {"abc*def", "x?ghi"}, {}, "ghi"},     // equal length: the later run
      {{}, {"*a*"}, {"pdf"}, std::string(".pdf\0", 5)},  // matches at the end of a name only
      {{}, {}, {"jpg", "png"}, std::nullopt},
      {{nul + "long", "ab"}, {}, {}, "ab"},         // never a text holding NUL
      {{}, {}, {}, std::nullopt},
  };
  for (const AnchorCase& c : cases) {
    Spec spec;
    spec.terms = c.terms;
    spec.globs = c.globs;
    spec.exts = c.exts;
    EXPECT_EQ(choose_anchor(spec), c.anchor);
  }
}

// ---- Brute force: every row tested against every filter, with no anchor and no scan. ----

bool brute_force_accepts(const mft::VolumeIndex& index, const Spec& spec, uint32_t row) {
  const mft::Entry& e = index.rows[row];
  // The same hiding rules that execute applies: tombstoned and excluded rows always, and system
  // rows unless asked.
  if (e.deleted || e.excluded || (e.system && !spec.include_system)) return false;
  // kKindBoth takes every row. Otherwise is_dir must equal whether folders were asked for.
  if (spec.kind != kKindBoth && e.is_dir != (spec.kind == kKindFolders)) return false;
  const uint64_t size = effective_size(index, row, spec.size_on_disk);
  // Both size bounds are exclusive: a size equal to either bound fails.
  if ((spec.size_min && size <= *spec.size_min) || (spec.size_max && size >= *spec.size_max)) return false;
  // Time 0 means unknown and fails whenever any time bound is set, even INT64_MIN.
  if ((spec.mtime_min || spec.mtime_max) && e.mtime == 0) return false;
  if ((spec.mtime_min && e.mtime < *spec.mtime_min) || (spec.mtime_max && e.mtime >= *spec.mtime_max)) return false;
  // Terms, globs, extensions and or-groups look only at the lower-case name. Path and not terms
  // see the full path.
  const std::string name = text::lower(index.name(row));
  auto contains = [](std::string_view hay, std::string_view needle) { return hay.find(needle) != hay.npos; };
  bool ext_ok = spec.exts.empty();
  // The name needs at least one byte before the dot. For example, "a.jpg" has 5 > 3 + 1 and
  // passes, while ".jpg" has 4, which is not greater than 4, and fails.
  for (const std::string& ext : spec.exts) ext_ok |= name.size() > ext.size() + 1 && name.ends_with("." + ext);
  if (!ext_ok) return false;
  for (const std::string& t : spec.terms)
    if (!contains(name, t)) return false;
  for (const std::string& g : spec.globs)
    if (!glob_match(g, name)) return false;
  for (const auto& group : spec.or_groups) {
    bool any = false;
    // A piece with a wildcard goes through glob_match, and any other piece is a substring test.
    for (const std::string& piece : group) any |= has_wildcard(piece) ? glob_match(piece, name) : contains(name, piece);
    if (!any) return false;
  }
  const std::string path = text::lower(index.full_path(row));
  for (const std::string& t : spec.path_terms)
    if (!contains(path, t)) return false;
  for (const std::string& t : spec.not_terms)
    if (contains(path, t)) return false;
  return true;
}

// Draws indexes and specs from one seeded stream, so a given seed replays the same rounds.
class RandomQueries {
 public:
  explicit RandomQueries(uint64_t seed) : rng_(seed) {}

  mft::VolumeIndex index() {
    IndexBuilder b;
    std::vector<std::string> dirs = {""};
    // Zero rows is possible, so empty indexes are tested too.
    const size_t rows = pick(0, 150);
    for (size_t i = 0; i < rows; ++i) {
      // Each new row goes under the root or a folder made earlier, so nesting grows as rows are
      // added.
      const std::string& parent = dirs[pick(0, dirs.size() - 1)];
      const std::string path = (parent.empty() ? "" : parent + "/") + name();
      if (pick(0, 3) == 0) {
        // Times are multiples of 1000, like the spec's time bounds, so rows often sit exactly on a
        // bound.
        b.dir(path, int64_t(pick(0, 4)) * 1000);
        dirs.push_back(path);
      } else {
        // Sizes are multiples of 100, like the size bounds, for the same reason.
        b.file(path, pick(0, 5) * 100, pick(0, 5) * 100, int64_t(pick(0, 4)) * 1000);
      }
    }
    mft::VolumeIndex index = b.build("/Vol");
    // The flags are drawn for every row after the build, replacing whatever the builder set.
    for (mft::Entry& e : index.rows) {
      e.deleted = pick(0, 9) == 0;
      e.system = pick(0, 7) == 0;
      e.excluded = pick(0, 9) == 0;
    }
    return index;
  }

  Spec spec() {
    Spec s;
    auto some = [&](std::vector<std::string>& list, auto make) {
      // One list in three gets one or two entries, and the others stay empty.
      for (size_t n = pick(0, 2) == 0 ? pick(1, 2) : 0; n > 0; --n) list.push_back(make());
    };
    some(s.terms, [&] { return fragment(); });
    some(s.globs, [&] { return glob(); });
    some(s.exts, [&] { return fragment(); });
    // Half the path terms begin with "/", so they must line up with a component boundary.
    some(s.path_terms, [&] { return pick(0, 1) ? fragment() : "/" + fragment(); });
    some(s.not_terms, [&] { return fragment(); });
    if (pick(0, 3) == 0) s.or_groups.push_back({fragment(), glob()});
    if (pick(0, 3) == 0) s.size_min = pick(0, 5) * 100;
    // size_max reaches 600, above every drawn size of at most 500, so the upper bound sometimes
    // filters nothing.
    if (pick(0, 3) == 0) s.size_max = pick(0, 6) * 100;
    if (pick(0, 3) == 0) s.mtime_min = int64_t(pick(0, 4)) * 1000;
    if (pick(0, 3) == 0) s.mtime_max = int64_t(pick(0, 5)) * 1000;
    s.kind = uint8_t(pick(0, 2));
    s.include_system = pick(0, 1);
    s.size_on_disk = pick(0, 1);
    return s;
  }

 private:
  // Both ends are inclusive.
  size_t pick(size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(rng_); }

  // Pieces that make names collide, overlap and need the full lower-case mapping.
  std::string piece() {
    static const char* const kPieces[] = {"a", "b", "ab", "ba", "aab", ".", "x", "*", "?", "\u00E9", "\u00C9",
                                          "\u03A3", "K", "\u212A", "txt", ".jpg"};
    return kPieces[pick(0, std::size(kPieces) - 1)];
  }
  std::string name() {
    std::string n;
    for (size_t k = pick(1, 4); k > 0; --k) n += piece();
    return n;
  }
  // Lowered the way parse lowers query text, since specs hold lower-case pieces.
  std::string fragment() { return text::lower(name()); }
  std::string glob() {
    std::string g;
    // Each of the one to four pieces is a wildcard one time in three and otherwise a lowered
    // fragment.
    for (size_t k = pick(1, 4); k > 0; --k) g += pick(0, 2) == 0 ? std::string(pick(0, 1) ? "*" : "?") : fragment();
    return g;
  }

  std::mt19937_64 rng_;
};

TEST(QueryExecuteBruteForce, AgreesWithTestingEveryRowSplitOrNot) {
  RandomQueries random(2024);
  size_t matched = 0;
  for (int round = 0; round < 80; ++round) {
    const mft::VolumeIndex index = random.index();
    for (int q = 0; q < 50; ++q) {
      const Spec spec = random.spec();
      std::vector<uint32_t> expected;
      // The reference is built by testing every row in order, so the comparison checks order as
      // well as membership.
      for (uint32_t row = 0; row < index.rows.size(); ++row)
        if (brute_force_accepts(index, spec, row)) expected.push_back(row);
      matched += expected.size();
      for (size_t threads : {1, 2, 5}) {
        std::vector<uint32_t> got;
        // One, two and five threads must all produce the identical list.
        execute_on_threads(index, spec, got, threads);
        ASSERT_EQ(got, expected) << "round " << round << " query " << q << " threads " << threads;
      }
    }
  }
  EXPECT_GT(matched, 1000u);  // the random queries are not all empty
}

}  // namespace
}  // namespace query
