/*
 * Tests the exclude and keeper-rule settings commands and two job commands, each against a fresh
 * application state. Settings live outside the state object, so each settings test first empties
 * them. Before an exclude edit, the test fills the result list; an emptied list afterwards is how
 * it sees that the edit was applied to the indexes. The job tests check that the space generation
 * only rises, and that cancelling sets the held flag and takes it out of its slot.
 */
#include <gtest/gtest.h>

#include <memory>

#include <string>
#include <thread>
#include <vector>

#include "app/state/state_for_tests.h"
#include "app/dispatch/job_commands.h"
#include "app/dispatch/settings_commands.h"
#include "app/reply/json.h"
#include "app/settings.h"

namespace dispatch {
namespace {

class DispatchSettingsTest : public ::testing::Test {
 protected:
  // Settings are process-wide, so they are cleared here; otherwise terms added by one test would
  // leak into the next.
  void SetUp() override {
    settings::set_excludes({});
    settings::set_keeper_rules({}, "");
  }

  // The two refs carry no meaning; the tests only ask whether the list becomes empty, which shows
  // that an exclude edit was re-applied.
  void fill_results() { state_.results.lock()->refs = {{1, 2}, {1, 3}}; }
  bool results_empty() { return state_.results.lock()->refs.empty(); }

  std::unique_ptr<state::AppState> owned_state_ = state::AppStateForTests::make();
  // This must stay declared after owned_state_: members are initialised in declaration order, so
  // the reference binds to an object that already exists.
  state::AppState& state_ = *owned_state_;
};

TEST_F(DispatchSettingsTest, AddExcludeStoresTheNormalisedTermOnce) {
  fill_results();
  // Trace: the spaces, tab and newline at either end go, trailing slashes and the backslash are
  // cut, and letters are lowered, including the Ü, leaving /home/ann/ünter lagen.
  EXPECT_EQ(add_exclude(state_, " \t/Home/Ann/Ünter Lagen//\\ \n"),
            reply::Answer::json(R"(["/home/ann/ünter lagen"])"));
  EXPECT_TRUE(results_empty());  // applied to the indexes
  EXPECT_EQ(settings::excludes(), std::vector<std::string>{"/home/ann/ünter lagen"});

  fill_results();
  // The upper case and trailing slash normalise to the stored term, so the list keeps one entry
  // and the indexes are left alone.
  EXPECT_EQ(add_exclude(state_, "/HOME/ann/ünter lagen/"), reply::Answer::json(R"(["/home/ann/ünter lagen"])"));
  EXPECT_FALSE(results_empty());  // already listed: nothing re-applied
  EXPECT_EQ(add_exclude(state_, "node_modules"), reply::Answer::json(R"(["/home/ann/ünter lagen","node_modules"])"));
}

TEST_F(DispatchSettingsTest, AddExcludeRefusesWhatNormalisesToNothing) {
  // Each of these is left empty once spaces and slashes of either kind are trimmed.
  for (const char* term : {"", "/", "   ", "\\/\\", " / "}) {
    fill_results();
    EXPECT_EQ(add_exclude(state_, term), reply::Answer::failure("empty exclude")) << '"' << term << '"';
    EXPECT_FALSE(results_empty());
  }
  EXPECT_TRUE(settings::excludes().empty());
}

TEST_F(DispatchSettingsTest, RemoveExcludeMatchesExactlyAndAlwaysReapplies) {
  // The duplicate is kept, because set_excludes stores the list as given.
  settings::set_excludes({"/tmp/a", "cache", "/tmp/a"});
  fill_results();
  // Removal compares the given text unchanged, so the upper-case term matches nothing here,
  // whereas add_exclude would have normalised it.
  EXPECT_EQ(remove_exclude(state_, "/TMP/A"), reply::Answer::json(R"(["/tmp/a","cache","/tmp/a"])"));
  EXPECT_TRUE(results_empty());  // re-applied although nothing changed
  // Both copies of /tmp/a go: removal drops every equal entry, not only the first.
  EXPECT_EQ(remove_exclude(state_, "/tmp/a"), reply::Answer::json(R"(["cache"])"));
  EXPECT_EQ(list_excludes(), reply::Answer::json(R"(["cache"])"));
}

TEST_F(DispatchSettingsTest, ConcurrentEditsKeepEveryTerm) {
  std::vector<std::thread> editors;
  // Four threads each add eight distinct terms; 32 at the end means no concurrent edit overwrote
  // another.
  for (int t = 0; t < 4; ++t)
    editors.emplace_back([this, t] {
      for (int i = 0; i < 8; ++i) add_exclude(state_, "term-" + std::to_string(t) + "-" + std::to_string(i));
    });
  for (std::thread& editor : editors) editor.join();
  EXPECT_EQ(settings::excludes().size(), 32u);
}

TEST_F(DispatchSettingsTest, KeeperRulesReadBackWhatWasStored) {
  EXPECT_EQ(get_keeper_rules(), reply::Answer::json(R"([[],""])"));
  EXPECT_EQ(set_keeper_rules({"/Volumes/Backup", "/home"}, "oldest"), reply::Answer::null());
  EXPECT_EQ(get_keeper_rules(), reply::Answer::json(R"([["/Volumes/Backup","/home"],"oldest"])"));
  EXPECT_EQ(settings::store().snapshot().keeper_tiebreak, "oldest");
}

TEST(DispatchJobsTest, SpaceGenerationOnlyRises) {
  const std::unique_ptr<state::AppState> owned_state = state::AppStateForTests::make();
  state::AppState& state = *owned_state;
  for (const auto& [gen, expected] :
       std::vector<std::pair<uint64_t, uint64_t>>{{5, 5}, {3, 5}, {5, 5}, {UINT64_MAX, UINT64_MAX}}) {
    EXPECT_EQ(set_space_gen(state, gen), reply::Answer::null());
    EXPECT_EQ(state.space_gen.load(), expected) << gen;
  }
}

TEST(DispatchJobsTest, CancelSetsAndTakesOutTheHeldFlag) {
  using Cancel = reply::Answer (*)(state::AppState&);
  // Each cancel command is paired with a pointer to the token member it clears, so one loop body
  // checks both jobs.
  const std::pair<Cancel, state::Guarded<state::SharedFlag> state::AppState::*> jobs[] = {
      {audit_cancel, &state::AppState::audit_token},
      {content_cancel, &state::AppState::content_token},
  };
  for (const auto& [cancel, token] : jobs) {
    const std::unique_ptr<state::AppState> owned_state = state::AppStateForTests::make();
    state::AppState& state = *owned_state;
    EXPECT_EQ(cancel(state), reply::Answer::null());  // nothing running
    const state::SharedFlag running = state::make_flag();
    *(state.*token).lock() = running;
    EXPECT_EQ(cancel(state), reply::Answer::null());
    // Cancel sets the held flag to true, so the running job sees the request, and it leaves the
    // slot null, so a second cancel finds nothing.
    EXPECT_TRUE(running->load());
    EXPECT_EQ(*(state.*token).lock(), nullptr);
  }
}

}  // namespace
}  // namespace dispatch
