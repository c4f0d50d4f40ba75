/*
 * Checks that keeper rules stored through set_keeper_rules read back from get_keeper_rules as a
 * JSON pair of folder list and tiebreak, and reach the settings store.
 */
#include "features/analysis/dupes/keeper_rules.h"

#include <gtest/gtest.h>

#include "app/reply/json.h"
#include "base/settings.h"

namespace dupes {
namespace {

class DispatchSettingsTest : public ::testing::Test {
 protected:
  // Clearing the rules first makes the empty reply `[[],""]` the starting point.
  void SetUp() override { settings::set_keeper_rules({}, ""); }
};

TEST_F(DispatchSettingsTest, KeeperRulesReadBackWhatWasStored) {
  EXPECT_EQ(dupes::get_keeper_rules(), reply::Answer::json(R"([[],""])"));
  EXPECT_EQ(set_keeper_rules({"/Volumes/Backup", "/home"}, "oldest"), reply::Answer::null());
  EXPECT_EQ(dupes::get_keeper_rules(), reply::Answer::json(R"([["/Volumes/Backup","/home"],"oldest"])"));
  // The tiebreak is also visible in the settings snapshot.
  EXPECT_EQ(settings::store().snapshot().keeper_tiebreak, "oldest");
}

}  // namespace
}  // namespace dupes
