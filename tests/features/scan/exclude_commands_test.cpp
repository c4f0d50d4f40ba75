#include <gtest/gtest.h>

#include <memory>

#include <string>
#include <thread>
#include <vector>

#include "app/state/state_for_tests.h"
#include "features/scan/exclude_commands.h"
#include "app/reply/json.h"
#include "base/settings.h"
#include "support/index_check.h"

namespace scan {
namespace {

class DispatchSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { settings::set_excludes({}); }

  void fill_results() { state_.results.lock()->refs = {{1, 2}, {1, 3}}; }
  bool results_empty() { return state_.results.lock()->refs.empty(); }

  std::unique_ptr<state::AppState> owned_state_ = state::AppStateForTests::make();
  state::AppState& state_ = *owned_state_;
};

TEST_F(DispatchSettingsTest, AddExcludeStoresTheNormalisedTerm) {
  const struct {
    std::string term;
    std::string stored;
  } cases[] = {
      {"  /Users/Ann/Music/ ", "/users/ann/music"},
      {"ÄB", "äb"},
      {" \t/Home/Ann/Ünter Lagen//\\ \n", "/home/ann/ünter lagen"},
      {"\u00a0/srv/Data\u2003", "/srv/data"},  // Unicode white space
      {"/a/ /", "/a/ "},                       // white space goes first, then the separators
      {"node_modules", "node_modules"},
  };
  for (const auto& [term, stored] : cases) {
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
  EXPECT_EQ(scan::add_exclude(state_, " /HOME/Ann/"), reply::Answer::json(R"(["/home/ann"])"));
  EXPECT_FALSE(results_empty());
  EXPECT_EQ(scan::add_exclude(state_, "cache"), reply::Answer::json(R"(["/home/ann","cache"])"));
}

TEST_F(DispatchSettingsTest, AddExcludeRefusesWhatNormalisesToNothing) {
  for (const char* term : {"", "/", "   ", "\\/\\", " / "}) {
    fill_results();
    EXPECT_EQ(scan::add_exclude(state_, term), reply::Answer::failure("empty exclude")) << '"' << term << '"';
    EXPECT_FALSE(results_empty());
  }
  EXPECT_TRUE(settings::excludes().empty());
}

TEST_F(DispatchSettingsTest, ExcludesApplyToEveryIndexAtOnce) {
  for (const auto& [vol, root] : {std::pair(1u, "/srv/a"), std::pair(2u, "/srv/b")}) {
    testing_support::IndexBuilder builder;
    builder.file("cache/x.bin", 1, 4096);
    builder.file("keep.txt", 1, 4096);
    state_.indexes.lock()->emplace(vol, builder.build(root));
  }
  const auto excluded = [this](uint32_t vol, const std::string& path) {
    const mft::VolumeIndex& index = state_.indexes.lock()->at(vol);
    return index.find(*index.resolve_full_path(index.root + "/" + path))->excluded;
  };
  scan::add_exclude(state_, "/srv/a/cache");
  scan::add_exclude(state_, "/SRV/B/Cache/");
  for (uint32_t vol : {1u, 2u}) {
    EXPECT_TRUE(excluded(vol, "cache/x.bin")) << vol;
    EXPECT_FALSE(excluded(vol, "keep.txt")) << vol;
  }
  scan::remove_exclude(state_, "/srv/a/cache");
  EXPECT_FALSE(excluded(1, "cache/x.bin"));
  EXPECT_TRUE(excluded(2, "cache/x.bin"));
}

TEST_F(DispatchSettingsTest, RemoveExcludeMatchesExactlyAndAlwaysReapplies) {
  settings::set_excludes({"/tmp/a", "cache", "/tmp/a"});
  fill_results();
  EXPECT_EQ(scan::remove_exclude(state_, "/TMP/A"), reply::Answer::json(R"(["/tmp/a","cache","/tmp/a"])"));
  EXPECT_TRUE(results_empty());  // re-applied although nothing changed
  EXPECT_EQ(scan::remove_exclude(state_, "/tmp/a"), reply::Answer::json(R"(["cache"])"));
  EXPECT_EQ(scan::list_excludes(), reply::Answer::json(R"(["cache"])"));
}

TEST_F(DispatchSettingsTest, ConcurrentEditsKeepEveryTerm) {
  std::vector<std::thread> editors;
  for (int t = 0; t < 4; ++t)
    editors.emplace_back([this, t] {
      for (int i = 0; i < 8; ++i) scan::add_exclude(state_, "term-" + std::to_string(t) + "-" + std::to_string(i));
    });
  for (std::thread& editor : editors) editor.join();
  EXPECT_EQ(settings::excludes().size(), 32u);
}

}  // namespace
}  // namespace scan
