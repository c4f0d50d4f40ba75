#include <gtest/gtest.h>

#include "base/page_path.h"

#include <algorithm>
#include <string_view>

#include "base/page_path.h"
#include "support/index_check.h"

namespace {

using testing_support::IndexBuilder;

constexpr uint64_t kHigh = uint64_t{0xBEEF} << 48;

TEST(PathOfFrn, Table) {
  IndexBuilder b;
  b.file("a/b", 1, 4096);
  b.raw(900, "lost", 555, false);  // parent 555 is not in the index
  mft::VolumeIndex slash = b.build("/");
  IndexBuilder c;
  c.file("a/b", 1, 4096);
  mft::VolumeIndex data = c.build("/Volumes/Data");
  mft::VolumeIndex empty = IndexBuilder().build("/r");
  const uint64_t a = 100, file_b = 101;

  struct Case {
    const mft::VolumeIndex* index;
    uint64_t frn;
    const char* expected;
  } cases[] = {
      {&slash, 5, "/"},
      {&slash, 5 | kHigh, "/"},
      {&slash, a, "/a"},
      {&slash, file_b, "/a/b"},
      {&slash, file_b | kHigh, "/a/b"},
      {&data, file_b, "/Volumes/Data/a/b"},
      {&slash, 12345, "/<orphan>"},
      {&slash, 900, "/<orphan>/lost"},
      {&empty, 100, "/r/<orphan>"},
      {&empty, 5, "/r"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.index->path_of_frn(c.frn), c.expected) << c.frn;
    // The length alone: exact up to its cap, and above any cap it passes.
    const size_t length = std::string_view(c.expected).size();
    EXPECT_EQ(c.index->path_length_of_frn(c.frn), length) << c.frn;
    EXPECT_EQ(c.index->path_length_of_frn(c.frn, length), length) << c.frn;
    EXPECT_GT(c.index->path_length_of_frn(c.frn, length - 1), length - 1) << c.frn;
  }
}

// A chain of 128 names is built whole; a longer one is cut: the mark and the 128 innermost names,
// never the root before them, which would name a path that does not exist or another file.
TEST(PathOfFrn, AChainDeeperThan128NamesIsShownCut) {
  const struct {
    int folders;
    std::string expected_start;
    int first_kept;
  } cases[] = {{128, "/r", 0}, {129, "\u2026", 1}, {130, "\u2026", 2}};
  for (const auto& [folders, expected_start, first_kept] : cases) {
    IndexBuilder b;
    std::string path = "d0";
    for (int i = 1; i < folders; ++i) path += "/d" + std::to_string(i);
    b.dir(path);
    mft::VolumeIndex ix = b.build("/r");
    std::string expected = expected_start;
    for (int i = first_kept; i < folders; ++i) expected += "/d" + std::to_string(i);
    EXPECT_EQ(ix.path_of_frn(b.frn_of(path)), expected) << folders;
    EXPECT_EQ(ix.path_length_of_frn(b.frn_of(path)), expected.size()) << folders;
    EXPECT_EQ(ix.path_length_of_frn(b.frn_of(path), expected.size()), expected.size()) << folders;
  }
}

TEST(PathOfFrn, LoopingChainStopsCut) {
  IndexBuilder b;
  b.raw(100, "x", 101, true);
  b.raw(101, "y", 100, true);
  mft::VolumeIndex ix = b.build("/r");
  const std::string p = ix.path_of_frn(100);
  EXPECT_TRUE(p.starts_with(platform::kCutPathMark)) << p;
  EXPECT_EQ(std::count(p.begin(), p.end(), '/'), 128);  // one before each of the 128 names
}

TEST(ResolvePath, Table) {
  IndexBuilder b;
  b.file("Docs/Report.txt", 1, 1);
  b.file("docs/report.txt", 1, 1);  // a case-sensitive sibling of Docs
  b.file("Music/song.mp3", 1, 1);
  b.file("Only/Upper", 1, 1);
  b.file("Ünï/x", 1, 1);
  b.file("back\\slash.txt", 1, 1);  // "\" is an ordinary name byte on Linux
  mft::VolumeIndex ix = b.build("/home/u");

  struct Case {
    const char* path;
    std::optional<uint64_t> expected;
  } cases[] = {
      {"/home/u", 5},
      {"/home/u/", 5},
      {"/HOME/U", 5},
      {"/home/u//", 5},
      {"/home", std::nullopt},                          // shorter than the root
      {"/home/u/Docs", b.frn_of("Docs")},
      {"/home/u/docs", b.frn_of("docs")},               // exact match wins over the folded one
      {"/home/u/Docs/Report.txt", b.frn_of("Docs/Report.txt")},
      {"/home/u/docs/report.txt", b.frn_of("docs/report.txt")},
      {"/home/u/DOCS/REPORT.TXT", std::nullopt},        // folded matches that tie give none
      {"/home/u/Docs/REPORT.TXT", b.frn_of("Docs/Report.txt")},  // the exact "Docs" decides
      {"/home/u/only/upper", b.frn_of("Only/Upper")},   // folded fallback
      {"/home/u/Music\\song.mp3", std::nullopt},        // not a separator
      {"/home/u/back\\slash.txt", b.frn_of("back\\slash.txt")},
      {"/home/u/back\\slash.txt\\", std::nullopt},    // nor trimmed at the end
      {"/home/u/Music/song.mp3/", b.frn_of("Music/song.mp3")},
      {"/home/u/Music//song.mp3", b.frn_of("Music/song.mp3")},  // the normal spelling
      {"/home/u/ünï/x", b.frn_of("Ünï/x")},             // Unicode lower case
      {"/home/u/Ünï/x", b.frn_of("Ünï/x")},
      {"/home/u/Nope", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(testing_support::frn_at(ix, c.path), c.expected) << c.path;
}

TEST(ResolvePath, ADeadEndAfterAnExactMatchFallsBackToAFoldedSibling) {
  IndexBuilder b;
  b.dir("photos");
  b.file("Photos/2020/a.jpg", 1, 1);
  mft::VolumeIndex ix = b.build("/r");
  EXPECT_EQ(testing_support::frn_at(ix, "/r/photos"), b.frn_of("photos"));
  EXPECT_EQ(testing_support::frn_at(ix, "/r/photos/2020/a.jpg"), b.frn_of("Photos/2020/a.jpg"));
}

TEST(ResolvePath, FoldedSiblingsTieUntilOneIsATombstone) {
  IndexBuilder b;
  b.dir("Foo");
  b.dir("FOO");
  mft::VolumeIndex ix = b.build("/r");
  EXPECT_EQ(testing_support::frn_at(ix, "/r/foo"), std::nullopt);  // neither is meant more than the other
  const uint64_t first = ix.rows[0].frn;
  ix.rows[0].deleted = true;
  ix.frn_index.erase(first);
  EXPECT_EQ(testing_support::frn_at(ix, "/r/foo"), ix.rows[1].frn);
  ix.rows[1].deleted = true;
  EXPECT_EQ(testing_support::frn_at(ix, "/r/foo"), std::nullopt);
}

TEST(ResolvePath, EmptyIndexResolvesOnlyTheRoot) {
  mft::VolumeIndex ix = IndexBuilder().build("/r");
  EXPECT_EQ(testing_support::frn_at(ix, "/r"), 5u);
  EXPECT_EQ(testing_support::frn_at(ix, "/r/a"), std::nullopt);
}

}  // namespace
