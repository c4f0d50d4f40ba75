#include "app/state/app_state.h"

#include <gtest/gtest.h>

#include <latch>
#include <optional>
#include <thread>

#include "base/settings.h"
#include "base/lock_order.h"
#include "app/state/state_for_tests.h"

namespace state {
namespace {

using R = LockRank;

TEST(AppStateTest, StartsEmpty) {
  const auto owned = AppStateForTests::make();
  AppState& s = *owned;
  EXPECT_TRUE(s.indexes.lock()->empty());
  EXPECT_TRUE(s.monitors.lock()->empty());
  EXPECT_TRUE(s.run_loops.lock()->empty());
  EXPECT_TRUE(s.results.lock()->refs.empty());
  EXPECT_EQ(*s.content_token.lock(), nullptr);
  EXPECT_EQ(*s.audit_token.lock(), nullptr);
  EXPECT_EQ(*s.hash_token.lock(), nullptr);
  EXPECT_EQ(s.space_gen.load(), 0u);
  EXPECT_FALSE(s.parent_cache.lock()->has_value());
  EXPECT_FALSE(s.agg_cache.lock()->has_value());
  EXPECT_EQ(s.next_vol.load(), 1u);
}

// Jobs that share a token: starting one stops none; a cancel stops all that hold the flag, and
// the jobs after it get a fresh one.
TEST(AppStateTest, ASharedFlagIsCancelledForEveryJobThatHoldsIt) {
  const auto owned = AppStateForTests::make();
  const SharedFlag first = shared_flag(owned->hash_token);
  const SharedFlag second = shared_flag(owned->hash_token);
  EXPECT_EQ(first, second);
  EXPECT_FALSE(first->load());
  cancel_token(owned->hash_token);
  EXPECT_TRUE(first->load());
  EXPECT_EQ(*owned->hash_token.lock(), nullptr);
  const SharedFlag after = shared_flag(owned->hash_token);
  EXPECT_NE(after, first);
  EXPECT_FALSE(after->load());
}

TEST(AppStateTest, CreateMakesADistinctLastingState) {
  AppState& a = AppState::create();
  AppState& b = AppState::create();
  EXPECT_NE(&a, &b);
  EXPECT_EQ(a.next_vol.load(), 1u);
}

TEST(LockOrderTest, RanksAreTakenInOneOrder) {
  const struct {
    std::vector<R> held;
    R next;
    bool allowed;
  } cases[] = {
      {{}, R::kResults, true},
      {{R::kIndexes}, R::kResults, true},
      {{R::kIndexes, R::kMonitors}, R::kRunLoops, true},
      {{R::kIndexes}, R::kAggCache, true},
      {{R::kIndexes, R::kAggCache}, R::kParentCache, true},
      {{R::kResults}, R::kIndexes, false},
      {{R::kRunLoops}, R::kMonitors, false},
      {{R::kParentCache}, R::kAggCache, false},
      {{R::kIndexes}, R::kIndexes, false},  // the same mutex twice deadlocks at once
      {{}, R::kContentToken, true},
      {{R::kIndexes}, R::kContentToken, false},  // tokens are taken alone
      {{R::kAuditToken}, R::kResults, false},
      {{R::kContentToken}, R::kAuditToken, false},
      {{R::kIndexes}, R::kHashToken, false},
      {{R::kHashToken}, R::kSettings, false},
      {{}, R::kSettings, true},
      {{R::kIndexes}, R::kSettings, true},  // the exclude flags read the settings under indexes
      {{R::kIndexes, R::kResults, R::kParentCache}, R::kSettings, true},
      {{R::kSettings}, R::kIndexes, false},  // innermost: no state lock under it
      {{R::kSettings}, R::kParentCache, false},
      {{R::kSettings}, R::kSettings, false},
      {{R::kContentToken}, R::kSettings, false},
  };
  for (const auto& c : cases) {
    RankSet held = 0;
    for (R r : c.held) held |= bit(r);
    EXPECT_EQ(may_lock(held, c.next), c.allowed) << "held " << held << " next " << int(c.next);
  }
}

TEST(LockOrderTest, ReleasedLocksNoLongerCount) {
  const auto s = AppStateForTests::make();
  auto results = s->results.lock();
  results.unlock();
  auto indexes = s->indexes.lock();  // fine: results is no longer held
  auto monitors = s->monitors.lock();
  EXPECT_TRUE(monitors->empty());
  std::optional<lock_order::Ranked> settings(std::in_place, R::kSettings);
  settings.reset();
  auto run_loops = s->run_loops.lock();  // fine: the settings lock is released
}

// Readers hold `indexes` at once: each of two threads takes a reader's guard and waits, still
// holding it, until the other has one too (with one lock for both, neither would get past).
TEST(AppStateTest, ReadersHoldALockTogether) {
  const auto s = AppStateForTests::make();
  std::latch both_reading(2);
  const auto reader = [&] {
    auto indexes = s->indexes.lock_shared();
    both_reading.arrive_and_wait();
    EXPECT_TRUE(indexes->empty());
  };
  std::thread other(reader);
  reader();
  other.join();
  // The order check counts a reader's guard as the lock it is.
  auto indexes = s->indexes.lock_shared();
  auto monitors = s->monitors.lock();
  EXPECT_TRUE(monitors->empty());
}

class LockOrderDeathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lock_order::kChecked) GTEST_SKIP() << "built with SEEKWELL_LOCK_ORDER_CHECK off";
  }
  const std::unique_ptr<AppState> state_ = AppStateForTests::make();
};

TEST_F(LockOrderDeathTest, ALockTakenOutOfOrderAborts) {
  EXPECT_DEATH(
      {
        auto results = state_->results.lock();
        auto indexes = state_->indexes.lock();
      },
      "lock order violated: taking indexes while holding results");
}

TEST_F(LockOrderDeathTest, AReadersLockTakenOutOfOrderAborts) {
  EXPECT_DEATH(
      {
        auto results = state_->results.lock();
        auto indexes = state_->indexes.lock_shared();
      },
      "lock order violated: taking indexes while holding results");
}

TEST_F(LockOrderDeathTest, AStateLockTakenUnderTheSettingsLockAborts) {
  EXPECT_DEATH(
      {
        const lock_order::Ranked settings(R::kSettings);
        auto indexes = state_->indexes.lock();
      },
      "lock order violated: taking indexes while holding settings");
}

// The settings store reports its own lock: taking it while a token is held is caught there.
TEST_F(LockOrderDeathTest, TheSettingsStoreTakesItsLockUnderTheCheck) {
  settings::Store store(std::nullopt);
  EXPECT_DEATH(
      {
        auto token = state_->content_token.lock();
        store.set_excludes({"/x"});
      },
      "lock order violated: taking settings while holding content_token");
}

}  // namespace
}  // namespace state
