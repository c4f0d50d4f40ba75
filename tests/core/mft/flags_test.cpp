#include "core/mft/flags.h"

#include <gtest/gtest.h>

#include "support/index_check.h"

namespace {

using testing_support::IndexBuilder;

TEST(SystemName, Table) {
  struct Case {
    const char* name;
    bool at_root;
    bool system;
  } cases[] = {
      {"", false, false},
      {".git", false, true},
      {".a-very-long-dot-name-indeed", false, true},
      {"node_modules", false, true},
      {"Library", false, true},
      {"LIBRARY", false, true},
      {"bin", true, true},
      {"bin", false, false},
      {"Private", true, true},
      {"cores", true, true},
      {"system", false, false},
      {"binx", true, false},
      {"node_modules_x", false, false},
      {"Documents", true, false},
  };
  for (const Case& c : cases) EXPECT_EQ(mft::is_system_name(c.name, c.at_root), c.system) << c.name << " " << c.at_root;
}

TEST(PackageName, Table) {
  for (const char* yes : {"Tools.app", "X.FRAMEWORK", ".app", "Lib.photoslibrary", "a.xpc", "b.imovielibrary"})
    EXPECT_TRUE(mft::is_package_name(yes)) << yes;
  for (const char* no : {"app", "Tools.apps", "Tools.ap", "x.app.txt", ""}) EXPECT_FALSE(mft::is_package_name(no)) << no;
}

struct Flags {
  bool system, excluded;
  bool operator==(const Flags&) const = default;
};

Flags flags_of(const mft::VolumeIndex& ix, const IndexBuilder& b, const std::string& path) {
  const mft::Entry* e = ix.find(b.frn_of(path));
  return {e->system, e->excluded};
}

TEST(Flags, SystemRulesInheritDownTheTree) {
  IndexBuilder b;
  for (const char* p : {"proj/.git/objects/ab", "proj/src/main.c", "proj/node_modules/x/y.js", "bin/tool",
                        "deep/bin/tool", "Tools.app/Contents/Info.plist", "docs/Library/z", "Tools.app"})
    b.file(p, 1, 1);
  mft::VolumeIndex ix = b.build("/home/u");
  const struct {
    const char* path;
    Flags flags;
  } expected[] = {
      {"proj", {false, false}},
      {"proj/.git", {true, false}},
      {"proj/.git/objects/ab", {true, false}},
      {"proj/src/main.c", {false, false}},
      {"proj/node_modules/x/y.js", {true, false}},
      {"bin", {true, false}},
      {"bin/tool", {true, false}},
      {"deep/bin", {false, false}},
      {"Tools.app", {false, false}},
      {"Tools.app/Contents", {true, false}},
      {"Tools.app/Contents/Info.plist", {true, false}},
      {"docs/Library/z", {true, false}},
  };
  for (const auto& c : expected) EXPECT_EQ(flags_of(ix, b, c.path), c.flags) << c.path;
  // The flag bytes hold the system and excluded bits and nothing else, package folders too.
  for (uint8_t f : mft::compute_flags(ix, {})) EXPECT_EQ(f & ~(mft::kFlagSystem | mft::kFlagExcluded), 0);
}

TEST(Flags, ExcludesApplyToNamedFoldersBelowTheRootOnly) {
  IndexBuilder b;
  for (const char* p : {"Photos/2020/a.jpg", "photos/b.jpg", "work/notes.txt", "keep/file", "x/y"}) b.file(p, 1, 1);
  b.dir("gone");
  mft::VolumeIndex ix = b.build("/home/u");
  // Tombstone it the way a live removal does.
  ix.rows[ix.frn_index.find(b.frn_of("gone"))].deleted = true;
  ix.frn_index.erase(b.frn_of("gone"));

  const struct {
    const char* exclude;
    std::vector<std::string> flagged;
  } cases[] = {
      {"/home/u/photos", {"photos"}},                    // exact name wins over Photos
      {"/home/u/photos/2020", {"Photos/2020"}},          // photos holds no 2020: Photos is the fallback
      {"/home/u/work", {"work"}},
      {"/home/u/work/notes.txt", {}},                    // a file
      {"/home/u/gone", {}},                              // a tombstone
      {"/home/u", {}},                                   // the root itself
      {"/home/u/", {}},
      {"/elsewhere/work", {}},                           // outside the root
      {"/home/u2/work", {}},                             // the root must end at a separator
      {"/home/u/x", {"x"}},
  };
  for (const auto& c : cases) {
    mft::ExcludedSet set = mft::resolve_excluded_frns(ix, {c.exclude});
    mft::ExcludedSet want;
    for (const std::string& p : c.flagged) want.insert(b.frn_of(p));
    EXPECT_EQ(set, want) << c.exclude;
  }
}

TEST(Flags, FoldedExcludeFallsBackToTheOnlyMatch) {
  IndexBuilder b;
  b.file("Photos/2020/a.jpg", 1, 1);
  mft::VolumeIndex ix = b.build("/home/u", {"/home/u/photos/2020"});
  EXPECT_EQ(flags_of(ix, b, "Photos/2020"), (Flags{false, true}));
  EXPECT_EQ(flags_of(ix, b, "Photos/2020/a.jpg"), (Flags{false, true}));
  EXPECT_EQ(flags_of(ix, b, "Photos"), (Flags{false, false}));
}

TEST(Flags, OneCharacterTopLevelExcludeUnderSlashIsNotApplied) {
  IndexBuilder b;
  b.file("x/f", 1, 1);
  b.file("xy/f", 1, 1);
  mft::VolumeIndex slash = b.build("/", {"/x", "/xy"});
  EXPECT_EQ(flags_of(slash, b, "x/f"), (Flags{false, false}));
  EXPECT_EQ(flags_of(slash, b, "xy/f"), (Flags{false, true}));
}

TEST(Flags, RowComputedBeforeAFarAncestorDoesNotInheritPastTheCap) {
  // zhidden/n999/n998/.../n871/a: the leaf "a" sorts first, so its climb starts first and stops
  // after 129 rows, one short of the excluded folder; the rows of that chain keep no flags.
  IndexBuilder b;
  std::string path = "zhidden";
  for (int level = 1; level <= 129; ++level) path += "/n" + std::to_string(1000 - level);
  b.file(path + "/a", 1, 1);
  mft::VolumeIndex ix = b.build("/r", {"/r/zhidden"});
  EXPECT_FALSE(flags_of(ix, b, path + "/a").excluded);
  EXPECT_FALSE(flags_of(ix, b, "zhidden/n999/n998").excluded);
  EXPECT_TRUE(flags_of(ix, b, "zhidden/n999").excluded);
  EXPECT_TRUE(flags_of(ix, b, "zhidden").excluded);
}

TEST(Flags, ClimbCutJustBelowAPackageStillFindsItsContentsSystem) {
  // zpkg.app/n999/.../n872/a: the climb from "a" stops after 129 rows, at n999, whose parent is a
  // package whose flags are not known yet: n999 lies inside it all the same, and so does "a".
  IndexBuilder b;
  std::string path = "zpkg.app";
  for (int level = 1; level <= 128; ++level) path += "/n" + std::to_string(1000 - level);
  b.file(path + "/a", 1, 1);
  mft::VolumeIndex ix = b.build("/r");
  EXPECT_TRUE(flags_of(ix, b, path + "/a").system);
  EXPECT_TRUE(flags_of(ix, b, "zpkg.app/n999").system);
  EXPECT_FALSE(flags_of(ix, b, "zpkg.app").system);
}

}  // namespace
