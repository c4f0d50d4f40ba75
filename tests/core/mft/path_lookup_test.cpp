#include "core/mft/path_lookup.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text/utf8.h"
#include "support/index_check.h"

namespace mft {
namespace {

using paths::Match;
using testing_support::IndexBuilder;

constexpr uint64_t kSharedA = 900, kSharedB = 901, kAlone = 902;

struct Tree {
  Tree() {
    for (const char* path : {"Docs/Report.txt", "docs/report.txt", "Music/song.mp3", "Only/Upper", "Ünï/x",
                             "back\\slash.txt", "a/b.txt", "a\\b.txt", "Photos/2020/a.jpg", "item"})
      builder.file(path, 1, 1);
    for (const char* path : {"Foo", "FOO", "photos", "ITEM"}) builder.dir(path);
    // Names that are not UTF-8, as a scan stores them: two that read alike, one alone.
    builder.raw(kSharedA, lossy("caf\xE9"), kRootFrn, true);
    builder.raw(kSharedB, lossy("caf\xE8"), kRootFrn, true);
    builder.raw(kAlone, lossy("n\xFF"), kRootFrn, false);
    index = builder.build("/home/u");
  }
  static std::string lossy(const char* bytes) { return text::from_utf8_lossy(bytes); }
  uint64_t frn(const std::string& path) const { return builder.frn_of(path); }

  IndexBuilder builder;
  VolumeIndex index;
};

struct Case {
  std::string path;
  bool dirs_only;
  std::optional<VolumeIndex::Resolved> expected;
};

std::vector<Case> cases(const Tree& t) {
  const auto exact = [](uint64_t frn) { return std::optional(VolumeIndex::Resolved{frn, Match::kExact}); };
  const auto folded = [](uint64_t frn) { return std::optional(VolumeIndex::Resolved{frn, Match::kFolded}); };
  const std::optional<VolumeIndex::Resolved> none;
  return {
      {"/home/u", false, exact(kRootFrn)},  // the root itself
      {"/home/u/", true, exact(kRootFrn)},
      {"/HOME/U", false, folded(kRootFrn)},
      {"/HOME/U/Music/song.mp3", false, folded(t.frn("Music/song.mp3"))},  // a folded root makes it folded
      {"/home/u/Docs/Report.txt", false, exact(t.frn("Docs/Report.txt"))},  // case siblings: each its own
      {"/home/u/docs/report.txt", false, exact(t.frn("docs/report.txt"))},
      {"/home/u/Docs/REPORT.TXT", false, folded(t.frn("Docs/Report.txt"))},  // exact further out decides
      {"/home/u/docs/Report.txt", false, folded(t.frn("docs/report.txt"))},
      {"/home/u/DOCS/REPORT.TXT", false, none},  // two folded chains tie: no guess
      {"/home/u/foo", true, none},
      {"/home/u/FOO", true, exact(t.frn("FOO"))},
      {"/home/u/only/upper", false, folded(t.frn("Only/Upper"))},
      {"/home/u/ünï/X", false, folded(t.frn("Ünï/x"))},  // Unicode lower case
      {"/home/u/a\\b.txt", false, exact(t.frn("a\\b.txt"))},  // "\" is a name byte
      {"/home/u/a/b.txt", false, exact(t.frn("a/b.txt"))},
      {"/home/u/back\\slash.txt", false, exact(t.frn("back\\slash.txt"))},
      {"/home/u/back/slash.txt", false, none},
      {"/home/u/back\\slash.txt\\", false, none},  // a trailing "\" is part of the name
      {"/home/u//Music/./song.mp3/", false, exact(t.frn("Music/song.mp3"))},  // the normal spelling
      {"/home/u/Music/x/../song.mp3", false, exact(t.frn("Music/song.mp3"))},
      {"/home/u/photos", false, exact(t.frn("photos"))},
      {"/home/u/photos/2020/a.jpg", false, folded(t.frn("Photos/2020/a.jpg"))},  // the exact folder leads nowhere
      {"/home/u/" + Tree::lossy("caf\xE9"), true, none},  // two names read alike: neither is meant
      {"/home/u/" + Tree::lossy("CAF\xE9"), true, none},
      {"/home/u/" + Tree::lossy("n\xFF"), false, exact(kAlone)},
      {"/home/u/" + Tree::lossy("N\xFF"), false, folded(kAlone)},
      {"/home/u/n\xFF", false, none},  // the raw bytes are not the indexed text
      {"/home/u/item", false, exact(t.frn("item"))},
      {"/home/u/item", true, folded(t.frn("ITEM"))},  // a folder only: the file is no candidate
      {"/home/u/Music/song.mp3", true, none},
      {"/home/u/Music/song.mp3/more", false, none},
      {"/home/u2/Docs", false, none},  // not below the root
      {"/home", false, none},
      {"home/u/Docs", false, none},  // relative
      {"", false, none},
  };
}

// Each path alone through VolumeIndex::resolve, and all of them at once on several threads.
TEST(PathLookup, Table) {
  const Tree t;
  const std::vector<Case> table = cases(t);
  std::map<bool, std::vector<std::string_view>> batch;
  std::map<bool, std::vector<const Case*>> batch_cases;
  for (const Case& c : table) {
    const std::optional<VolumeIndex::Resolved> got = t.index.resolve(c.path, c.dirs_only);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.path << " dirs_only " << c.dirs_only;
    if (got) {
      EXPECT_EQ(got->frn, c.expected->frn) << c.path;
      EXPECT_EQ(got->how, c.expected->how) << c.path;
    }
    batch[c.dirs_only].push_back(c.path);
    batch_cases[c.dirs_only].push_back(&c);
  }
  for (const auto& [dirs_only, paths] : batch) {
    const auto answers = resolve_paths(t.index, paths, dirs_only, 3);
    ASSERT_EQ(answers.size(), paths.size());
    for (size_t at = 0; at < paths.size(); ++at) {
      const std::optional<VolumeIndex::Resolved>& expected = batch_cases[dirs_only][at]->expected;
      ASSERT_EQ(answers[at].has_value(), expected.has_value()) << paths[at];
      if (expected) {
        EXPECT_EQ(answers[at]->frn, expected->frn) << paths[at];
        EXPECT_EQ(answers[at]->how, expected->how) << paths[at];
      }
    }
  }
}

TEST(PathLookup, UnderTheRootSlashEveryAbsolutePathIsBelowIt) {
  IndexBuilder b;
  b.file("x/Y", 1, 1);
  const VolumeIndex ix = b.build("/");
  EXPECT_EQ(ix.resolve("/")->frn, kRootFrn);
  EXPECT_EQ(ix.resolve("//x//Y")->frn, b.frn_of("x/Y"));
  EXPECT_EQ(ix.resolve("/X/y")->how, Match::kFolded);
  EXPECT_FALSE(ix.resolve("x/Y"));
}

// The location whose root holds a path: exact beats folded whatever their lengths; of one kind
// the innermost; folded roots of one length tie.
TEST(PathLookup, HoldingIndexIsExactFirstThenInnermost) {
  std::map<uint32_t, VolumeIndex> indexes;
  for (const auto& [vol, root] : std::map<uint32_t, std::string>{
           {1, "/data"}, {2, "/data/Photos"}, {3, "/data/photos"}, {4, "/data/Photos/2020"}, {5, "/srv/A"}, {6, "/srv/a/b"}})
    indexes[vol] = IndexBuilder().build(root);
  const struct {
    const char* path;
    std::optional<uint32_t> vol;
  } table[] = {
      {"/data/photos/x", 3},
      {"/data/Photos/x", 2},
      {"/data/Photos/2020/x", 4},
      {"/data/PHOTOS/x", 1},              // the exact /data beats both folded ones
      {"/DATA/PHOTOS/x", std::nullopt},  // folded only: Photos and photos tie
      {"/data/other", 1},
      {"/DATA/other", 1},
      {"/srv/a/b/c", 6},
      {"/srv/A/b/c", 5},  // exact at /srv/A beats the longer folded /srv/a/b
      {"/srv/A2", std::nullopt},
      {"/elsewhere", std::nullopt},
  };
  for (const auto& [path, vol] : table) {
    const auto holder = holding_index(indexes, path);
    EXPECT_EQ(holder == indexes.end() ? std::nullopt : std::optional(holder->first), vol) << path;
  }
}

}  // namespace
}  // namespace mft
