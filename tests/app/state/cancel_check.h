// What every job's cancel command does, checked the same way for each: with nothing running it
// only answers; with a job running it sets the flag its token holds and takes it out, so that the
// jobs started after it run.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/reply/answer.h"
#include "app/state/state_for_tests.h"

namespace testing_support {

using CancelCommand = reply::Answer (*)(state::AppState&);

inline void expect_cancel_sets_and_takes_out_the_held_flag(CancelCommand cancel,
                                                          state::Guarded<state::SharedFlag> state::AppState::*token) {
  const std::unique_ptr<state::AppState> owned_state = state::AppStateForTests::make();
  state::AppState& state = *owned_state;
  EXPECT_EQ(cancel(state), reply::Answer::null());  // nothing running
  const state::SharedFlag running = state::make_flag();
  *(state.*token).lock() = running;
  EXPECT_EQ(cancel(state), reply::Answer::null());
  EXPECT_TRUE(running->load());
  EXPECT_EQ(*(state.*token).lock(), nullptr);
}

}  // namespace testing_support
