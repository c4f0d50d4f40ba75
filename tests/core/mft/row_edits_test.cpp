#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "base/settings.h"
#include "core/mft/flags.h"
#include "support/index_check.h"
#include "support/temp_dir.h"

namespace {

using testing_support::expect_index_invariants;
using testing_support::IndexBuilder;

// Live edits read the excludes from the settings: give this process a settings file of its own.
class PrivateSettings : public ::testing::Environment {
 public:
  void SetUp() override { setenv("XDG_DATA_HOME", dir_.path().c_str(), 1); }

 private:
  TempDir dir_;
};
const auto* const kSettings = ::testing::AddGlobalTestEnvironment(new PrivateSettings);

uint64_t aggregate(const mft::VolumeIndex& ix, uint64_t frn) {
  const uint64_t* v = ix.dir_sizes.find(frn);
  return v ? *v : 0;
}

TEST(RowEdits, UpsertDifferingOnlyInTimeChangesNothing) {
  IndexBuilder b;
  const uint64_t f = b.file("a/f", 10, 4096, 1000);
  mft::VolumeIndex ix = b.build("/r");
  EXPECT_FALSE(ix.apply_upsert(f, b.frn_of("a"), "f", false, 10, 4096, 99999));
  EXPECT_EQ(ix.find(f)->mtime, 1000);
  EXPECT_EQ(ix.rows.size(), 2u);
  EXPECT_TRUE(ix.apply_upsert(f, b.frn_of("a"), "f", false, 11, 4096, 99999));
  EXPECT_EQ(ix.find(f)->mtime, 99999);
  EXPECT_EQ(ix.rows.size(), 3u);
  expect_index_invariants(ix);
}

TEST(RowEdits, MovedFolderTakesItsAggregateToItsNewAncestors) {
  IndexBuilder b;
  b.file("old/sub/big", 1, 8192);
  b.file("new/x", 1, 4096);
  mft::VolumeIndex ix = b.build("/r");
  const uint64_t sub = b.frn_of("old/sub");
  const uint32_t old_row = ix.frn_index.find(sub);
  EXPECT_TRUE(ix.apply_upsert(sub, b.frn_of("new"), "Sub", true, 0, 0, 0));
  EXPECT_TRUE(ix.rows[old_row].deleted);
  EXPECT_EQ(ix.frn_index.find(sub), ix.rows.size() - 1);
  EXPECT_EQ(aggregate(ix, b.frn_of("old")), 0u);
  EXPECT_EQ(aggregate(ix, b.frn_of("new")), 8192u + 4096u);
  EXPECT_EQ(aggregate(ix, sub), 8192u);
  EXPECT_EQ(ix.path_of_frn(b.frn_of("old/sub/big")), "/r/new/Sub/big");
  expect_index_invariants(ix);
}

TEST(RowEdits, NewRowsInheritFlagsAndNewFoldersMeetTheExcludesByPath) {
  settings::set_excludes({"/r/docs/private", "/r/docs/ünï", "/r/docs/Été", "/r/docs/Qx"});
  IndexBuilder b;
  b.dir("docs");
  b.dir("docs/Qx");
  b.dir("Tool.app");
  b.dir(".cache");
  b.dir("skip");
  mft::VolumeIndex ix = b.build("/r", {"/r/skip"});
  const struct {
    uint64_t parent;
    const char* name;
    bool is_dir, system, excluded;
  } cases[] = {
      {b.frn_of("skip"), "f", false, false, true},        // inside an excluded folder
      {b.frn_of("Tool.app"), "Contents", true, true, false},  // inside a package
      {b.frn_of(".cache"), "x", false, true, false},      // inside a system folder
      {b.frn_of("docs"), "Private", true, false, true},   // the exclude names no folder yet: folded counts
      {b.frn_of("docs"), "ÜNÏ", true, false, true},       // Unicode lower case, not just ASCII
      {b.frn_of("docs"), "Été", true, false, true},       // an exclude as written, not lower-cased
      {b.frn_of("docs"), "qx", true, false, false},       // the exclude names its sibling Qx exactly
      {b.frn_of("docs"), "private", false, false, false},  // a file is never excluded by path
      {mft::kRootFrn, "bin", true, true, false},          // system name at the root
      {b.frn_of("docs"), "bin", true, false, false},
  };
  uint64_t frn = 1000;
  for (const auto& c : cases) {
    ix.append_entry(++frn, c.parent, c.name, c.is_dir, 0, 0, 0);
    const mft::Entry* e = ix.find(frn);
    EXPECT_EQ(e->system, c.system) << c.name;
    EXPECT_EQ(e->excluded, c.excluded) << c.name;
  }
  settings::set_excludes({});
}

// The live rule is the finishing pass's: a new folder that an exclude matches only ignoring case
// is hidden live exactly where a rebuild of the same rows hides it. With /r/qx written, Qx and QX
// indexed and qX new, the three tie and none is hidden, live or rebuilt; with one of them alone,
// the folded exclude names it both ways.
TEST(RowEdits, ANewFolderIsExcludedLiveAsARebuildExcludesIt) {
  settings::set_excludes({"/r/qx"});
  const struct {
    std::vector<const char*> indexed;
    bool hidden;
  } cases[] = {
      {{"Qx", "QX"}, false},
      {{"Qx"}, false},  // Qx and qX tie as well
      {{}, true},
      {{"other"}, true},
  };
  for (const auto& c : cases) {
    IndexBuilder b;
    for (const char* name : c.indexed) b.dir(name);
    mft::VolumeIndex ix = b.build("/r");
    ix.append_entry(1000, mft::kRootFrn, "qX", true, 0, 0, 0);
    EXPECT_EQ(ix.find(1000)->excluded, c.hidden) << c.indexed.size();
    mft::apply_flags(ix, mft::resolve_excluded_frns(ix));
    EXPECT_EQ(ix.find(1000)->excluded, c.hidden) << c.indexed.size() << " after a rebuild";
  }
  settings::set_excludes({});
}

TEST(RowEdits, DeletesCountOnceAndNeverGoBelowZero) {
  IndexBuilder b;
  const uint64_t f = b.file("a/f", 1, 4096);
  const uint64_t a = b.frn_of("a");
  mft::VolumeIndex ix = b.build("/r");
  ix.apply_delete(424242);  // not in the index
  EXPECT_EQ(ix.files, 1u);
  // An aggregate smaller than the file (a stale value) stops at 0.
  ix.dir_sizes[a] = 100;
  ix.apply_delete(f);
  ix.apply_delete(f);
  EXPECT_EQ(ix.files, 0u);
  EXPECT_EQ(ix.total_bytes, 0u);
  EXPECT_EQ(aggregate(ix, a), 0u);
  EXPECT_EQ(aggregate(ix, mft::kRootFrn), 0u);
  ix.apply_delete(a);
  EXPECT_EQ(ix.dirs, 0u);
  EXPECT_FALSE(ix.dir_sizes.contains(a));
  ix.apply_upsert(f, 5, "g", false, 1, 4096, 0);
  ix.apply_delete(f);
  EXPECT_EQ(ix.files, 0u);
  expect_index_invariants(ix);
}

TEST(RowEdits, BumpsStopAfter129Folders) {
  IndexBuilder b;
  std::string path = "d0";
  for (int i = 1; i < 130; ++i) path += "/d" + std::to_string(i);
  const uint64_t deepest = b.dir(path);
  mft::VolumeIndex ix = b.build("/r");
  ix.apply_upsert(9999, deepest, "f", false, 1, 4096, 0);
  EXPECT_EQ(aggregate(ix, b.frn_of("d0/d1")), 4096u);  // the 129th folder up
  EXPECT_EQ(aggregate(ix, b.frn_of("d0")), 0u);
  EXPECT_EQ(aggregate(ix, mft::kRootFrn), 0u);
}

TEST(RowEdits, ANewFolderBringsNoAggregateAlong) {
  IndexBuilder b;
  b.dir("a");
  mft::VolumeIndex ix = b.build("/r");
  ix.dir_sizes[777] = 8192;  // a stale entry under a number that is not a row
  ix.apply_upsert(777, b.frn_of("a"), "new", true, 0, 0, 0);
  EXPECT_EQ(aggregate(ix, b.frn_of("a")), 0u);
  EXPECT_EQ(ix.dirs, 2u);
}

// A long random sequence of creations, changes, moves and deletions keeps every invariant: the
// incremental counters and aggregates equal a recount, and every name is found at its offset.
TEST(RowEdits, RandomEditsKeepInvariants) {
  std::mt19937_64 rng(11);
  IndexBuilder b;
  for (int i = 0; i < 200; ++i) b.file("d" + std::to_string(i % 7) + "/e" + std::to_string(i % 5) + "/f" + std::to_string(i), 1, 4096 * (i % 3));
  mft::VolumeIndex ix = b.build("/r");
  uint64_t next = 10'000;
  auto live_rows = [&](bool dirs) {
    std::vector<uint32_t> out;
    for (uint32_t r = 0; r < ix.rows.size(); ++r)
      if (!ix.rows[r].deleted && ix.rows[r].is_dir == dirs) out.push_back(r);
    return out;
  };
  auto is_below = [&](uint64_t frn, uint64_t ancestor) {
    for (const mft::Entry* e = ix.find(frn); e; e = ix.find(e->parent))
      if (e->frn == ancestor) return true;
    return false;
  };
  for (int step = 0; step < 3000; ++step) {
    const auto dirs = live_rows(true), files = live_rows(false);
    const uint64_t some_dir = dirs.empty() ? 5 : ix.rows[dirs[rng() % dirs.size()]].frn;
    switch (rng() % 5) {
      case 0:  // new file
        ix.apply_upsert(next++, some_dir, "N" + std::to_string(step), false, 1, 4096 * (rng() % 4), 0);
        break;
      case 1:  // new folder
        ix.apply_upsert(next++, some_dir, "D" + std::to_string(step), true, 0, 0, 0);
        break;
      case 2:  // a file grows, shrinks or is renamed
        if (!files.empty()) {
          const mft::Entry e = ix.rows[files[rng() % files.size()]];
          ix.apply_upsert(e.frn, e.parent, rng() % 2 ? "renamed" : std::string(ix.name(e)), false, 2, 4096 * (rng() % 4), 0);
        }
        break;
      case 3:  // a folder moves, never into itself
        if (!dirs.empty()) {
          const mft::Entry e = ix.rows[dirs[rng() % dirs.size()]];
          if (!is_below(some_dir, e.frn)) ix.apply_upsert(e.frn, some_dir, std::string(ix.name(e)), true, 0, 0, 0);
        }
        break;
      case 4:  // a file goes
        if (!files.empty()) ix.apply_delete(ix.rows[files[rng() % files.size()]].frn);
        break;
    }
  }
  expect_index_invariants(ix);
}

// Caches of derived lists key on the change stamp: every kind of edit must give a new one, even
// those that keep the number of rows.
TEST(ChangeStamp, EveryEditGivesANewOne) {
  testing_support::IndexBuilder b;
  const uint64_t dir = b.dir("d");
  const uint64_t file = b.file("d/f", 1, 10);
  mft::VolumeIndex ix = b.build("/r");
  std::vector<uint64_t> seen{ix.change_stamp};
  const auto expect_new = [&](const char* edit) {
    EXPECT_EQ(std::count(seen.begin(), seen.end(), ix.change_stamp), 0) << edit;
    seen.push_back(ix.change_stamp);
  };
  ix.append_entry(900, dir, "new", false, 1, 1, 0);
  expect_new("append_entry");
  ix.apply_upsert(file, dir, "f", false, 2, 20, 0);
  expect_new("apply_upsert");
  ix.apply_delete(900);
  expect_new("apply_delete");
  mft::apply_flags(ix, mft::ExcludedSet{dir});
  expect_new("apply_flags");
  ix.note_change();
  expect_new("note_change");
  mft::VolumeIndex other = testing_support::IndexBuilder().build("/s");
  other.note_change();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), other.change_stamp), 0) << "another index";
}

}  // namespace
