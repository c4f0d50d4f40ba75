/*
 * Tests the exclude commands. add_exclude, remove_exclude and list_excludes edit the stored
 * exclude list in settings and re-apply it to the shared application state. The fixture clears the
 * stored list before each test and holds a fresh AppState. fill_results puts rows in place that a
 * re-apply clears, so results_empty shows whether one happened. Later tests build indexes with
 * IndexBuilder and read each node's excluded flag to see which folders an entry hides, covering
 * exact matches, the fallback that ignores case, and older lower-cased entries.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/state/index_set.h"
#include "app/state/state_for_tests.h"
#include "features/scan/exclude_commands.h"
#include "app/reply/json.h"
#include "base/settings.h"
#include "support/index_check.h"
#include "support/temp_dir.h"

namespace scan {
namespace {

class DispatchSettingsTest : public ::testing::Test {
 protected:
  // The exclude list lives in settings, not in the fixture's state, so it is cleared before each
  // test.
  void SetUp() override { settings::set_excludes({}); }

  // Puts two result rows in place; any re-apply of the excludes clears them.
  void fill_results() { state_.results.lock()->refs = {{1, 2}, {1, 3}}; }
  bool results_empty() { return state_.results.lock()->refs.empty(); }

  std::unique_ptr<state::AppState> owned_state_ = state::AppStateForTests::make();
  state::AppState& state_ = *owned_state_;
};

TEST_F(DispatchSettingsTest, AddExcludeStoresTheTermAsWrittenInItsNormalSpelling) {
  // Each term is trimmed of white space, Unicode spaces included, and then normalised: slashes
  // merge, "." and ".." resolve and a trailing slash goes, while letter case and backslashes stay.
  const struct {
    std::string term;
    std::string stored;
  } cases[] = {
      {"  /Users/Ann/Music/ ", "/Users/Ann/Music"},  // letter case kept: Music and music are two folders
      {"ÄB", "ÄB"},
      {" \t/Home/Ann/Ünter Lagen//\\ \n", "/Home/Ann/Ünter Lagen/\\"},  // "\" is a name byte
      {"/data/back\\", "/data/back\\"},
      {"\u00a0/srv/Data\u2003", "/srv/Data"},  // Unicode white space
      {"/a/ /", "/a/ "},                       // white space goes first, then the normal spelling
      {"/x/./y/../z//", "/x/z"},
      {"node_modules", "node_modules"},
  };
  for (const auto& [term, stored] : cases) {
    // Cleared for each case so the stored list holds only that case's term.
    settings::set_excludes({});
    fill_results();
    EXPECT_EQ(scan::add_exclude(state_, term), reply::Answer::of(std::vector<std::string>{stored})) << term;
    EXPECT_EQ(settings::excludes(), std::vector<std::string>{stored}) << term;
    EXPECT_TRUE(results_empty()) << term;  // applied to the indexes
  }
}

TEST_F(DispatchSettingsTest, AddingAgainNeitherCopiesNorReapplies) {
  EXPECT_EQ(scan::add_exclude(state_, "/home/ann"), reply::Answer::json(R"(["/home/ann"])"));
  fill_results();
  // Normalises to the stored "/home/ann", so the list comes back unchanged and the results are
  // left alone.
  EXPECT_EQ(scan::add_exclude(state_, " /home//ann/"), reply::Answer::json(R"(["/home/ann"])"));
  EXPECT_FALSE(results_empty());
  // Differs only in case, so it counts as a new entry and is appended.
  EXPECT_EQ(scan::add_exclude(state_, "/HOME/Ann"), reply::Answer::json(R"(["/home/ann","/HOME/Ann"])"));
  EXPECT_EQ(scan::add_exclude(state_, "cache"), reply::Answer::json(R"(["/home/ann","/HOME/Ann","cache"])"));
}

TEST_F(DispatchSettingsTest, AddExcludeRefusesWhatNormalisesToNothing) {
  // Each of these normalises to "/" or to nothing: "/.." stays at the root, and "." alone
  // vanishes.
  for (const char* term : {"", "/", "   ", "//", " /./ ", "/..", "."}) {
    fill_results();
    EXPECT_EQ(scan::add_exclude(state_, term), reply::Answer::failure("empty exclude")) << '"' << term << '"';
    // A refused term must not trigger a re-apply.
    EXPECT_FALSE(results_empty());
  }
  EXPECT_TRUE(settings::excludes().empty());
}

TEST_F(DispatchSettingsTest, ExcludesApplyToEveryIndexAtOnce) {
  // Two volumes under different roots, each holding a cache folder and a file beside it.
  for (const auto& [vol, root] : {std::pair(1u, "/srv/a"), std::pair(2u, "/srv/b")}) {
    testing_support::IndexBuilder builder;
    builder.file("cache/x.bin", 1, 4096);
    builder.file("keep.txt", 1, 4096);
    state_.indexes.lock()->emplace(vol, builder.build(root));
  }
  const auto excluded = [this](uint32_t vol, const std::string& path) {
    const mft::VolumeIndex& index = state_.indexes.lock()->at(vol);
    // Finds the node for the path through frn_at and reads its excluded flag.
    return index.find(*testing_support::frn_at(index, index.root + "/" + path))->excluded;
  };
  scan::add_exclude(state_, "/srv/a/cache");
  // Written in a different case and with a trailing slash, yet volume 2's "cache" is hidden, since
  // no folder there matches the term exactly.
  scan::add_exclude(state_, "/SRV/B/Cache/");
  for (uint32_t vol : {1u, 2u}) {
    EXPECT_TRUE(excluded(vol, "cache/x.bin")) << vol;
    EXPECT_FALSE(excluded(vol, "keep.txt")) << vol;
  }
  // Removing one entry re-applies the whole list, which clears volume 1's flag and leaves volume
  // 2's set.
  scan::remove_exclude(state_, "/srv/a/cache");
  EXPECT_FALSE(excluded(1, "cache/x.bin"));
  EXPECT_TRUE(excluded(2, "cache/x.bin"));
}

// Hiding a folder from the page hides exactly that folder: not its sibling of another case, and
// a name with letters beyond ASCII as well as any other.
TEST_F(DispatchSettingsTest, AnExcludeHidesExactlyTheFolderWritten) {
  const struct {
    const char* term;
    std::vector<std::string> hidden;
  } cases[] = {
      {"/srv/a/Qx", {"Qx", "Qx/f"}},
      {"/srv/a/qx", {"qx", "qx/f"}},
      {"/srv/a/Été", {"Été", "Été/f"}},
      {"/srv/a/ÉTÉ", {"Été", "Été/f"}},  // no folder is called so: the one that matches ignoring case
      {"/srv/a/QX", {}},                  // two match ignoring case and neither exactly: none is guessed
  };
  for (const auto& [term, hidden] : cases) {
    settings::set_excludes({});
    state_.indexes.lock()->clear();
    testing_support::IndexBuilder builder;
    // Fixed order, so flagged comes out in this order whatever the index holds.
    const std::vector<std::string> rows = {"Qx", "Qx/f", "qx", "qx/f", "Été", "Été/f"};
    // The folders Qx, qx and Été exist only as parents of these files.
    for (const char* file : {"Qx/f", "qx/f", "Été/f"}) builder.file(file, 1, 4096);
    state_.indexes.lock()->emplace(1, builder.build("/srv/a"));
    scan::add_exclude(state_, term);
    std::vector<std::string> flagged;
    {
      const auto indexes = state_.indexes.lock();
      for (const std::string& row : rows)
        if (indexes->at(1).find(builder.frn_of(row))->excluded) flagged.push_back(row);
    }
    EXPECT_EQ(flagged, hidden) << term;
  }
}

// Entries that older versions stored lower-cased still hide their folder where no folder has the
// entry's exact name; where one has, that one is hidden.
TEST_F(DispatchSettingsTest, AnOldLowerCasedEntryStillHidesItsFolder) {
  const struct {
    std::vector<std::string> folders;
    const char* entry;
    std::vector<std::string> hidden;
  } cases[] = {
      {{"Photos"}, "/srv/ann/photos", {"Photos"}},
      {{"Été"}, "/srv/ann/été", {"Été"}},
      {{"Photos", "photos"}, "/srv/ann/photos", {"photos"}},
      {{"Music/Live"}, "/srv/ann/music/live", {"Music/Live"}},
  };
  for (const auto& [folders, entry, hidden] : cases) {
    state_.indexes.lock()->clear();
    testing_support::IndexBuilder builder;
    for (const std::string& folder : folders) builder.file(folder + "/f", 1, 4096);
    // The root is "/srv/Ann" while every entry says "/srv/ann", so even the root matches only when
    // case is ignored.
    state_.indexes.lock()->emplace(1, builder.build("/srv/Ann"));
    // Hands the entry to the indexes directly, without going through add_exclude.
    state::update_excludes(state_, {entry});
    std::vector<std::string> flagged;
    {
      const auto indexes = state_.indexes.lock();
      for (const std::string& folder : folders)
        if (indexes->at(1).find(builder.frn_of(folder))->excluded) flagged.push_back(folder);
    }
    EXPECT_EQ(flagged, hidden) << entry;
  }
}

// Two locations whose roots differ only in case are two folders on a case-sensitive disk: an
// entry below one of them hides nothing of the other, whose folder matches it only ignoring case.
TEST_F(DispatchSettingsTest, AnEntryInACaseSiblingLocationHidesNothingOfTheOther) {
  TempDir disk;
  std::filesystem::create_directories(disk.sub("Photos/x"));
  // Both spellings exist on disk, one as each location's root.
  std::filesystem::create_directories(disk.sub("photos/x"));
  for (const auto& [vol, root] : {std::pair(1u, disk.sub("Photos")), std::pair(2u, disk.sub("photos"))}) {
    testing_support::IndexBuilder builder;
    builder.file("x/f", 1, 4096);
    state_.indexes.lock()->emplace(vol, builder.build(root));
  }
  // Lies under volume 2's root exactly; volume 1's x matches it only when case is ignored, so it
  // stays visible.
  scan::add_exclude(state_, disk.sub("photos/x"));
  const auto indexes = state_.indexes.lock();
  const auto excluded = [&](uint32_t vol) {
    const mft::VolumeIndex& index = indexes->at(vol);
    return index.find(*testing_support::frn_at(index, index.root + "/x"))->excluded;
  };
  EXPECT_TRUE(excluded(2));
  EXPECT_FALSE(excluded(1));
}

TEST_F(DispatchSettingsTest, RemoveExcludeMatchesExactlyAndAlwaysReapplies) {
  // Stored straight through settings, so the duplicate that add_exclude would not add is kept.
  settings::set_excludes({"/tmp/a", "cache", "/tmp/a"});
  fill_results();
  // Matching is exact, so "/TMP/A" removes nothing, and the list still comes back and is
  // re-applied.
  EXPECT_EQ(scan::remove_exclude(state_, "/TMP/A"), reply::Answer::json(R"(["/tmp/a","cache","/tmp/a"])"));
  EXPECT_TRUE(results_empty());  // re-applied although nothing changed
  // Every exact match goes, so both copies of "/tmp/a" are removed.
  EXPECT_EQ(scan::remove_exclude(state_, "/tmp/a"), reply::Answer::json(R"(["cache"])"));
  EXPECT_EQ(scan::list_excludes(), reply::Answer::json(R"(["cache"])"));
}

TEST_F(DispatchSettingsTest, ConcurrentEditsKeepEveryTerm) {
  std::vector<std::thread> editors;
  for (int t = 0; t < 4; ++t)
    editors.emplace_back([this, t] {
      // 4 threads times 8 distinct terms: 32 entries if no edit is lost.
      for (int i = 0; i < 8; ++i) scan::add_exclude(state_, "term-" + std::to_string(t) + "-" + std::to_string(i));
    });
  for (std::thread& editor : editors) editor.join();
  EXPECT_EQ(settings::excludes().size(), 32u);
}

}  // namespace
}  // namespace scan
