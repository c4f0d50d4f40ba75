#include "features/content/content_cancel.h"

#include <gtest/gtest.h>

#include "app/state/cancel_check.h"

namespace content {
namespace {

// Checks, through a shared helper, that content_cancel sets the flag held in the app state's
// content_token and then takes it out.
TEST(DispatchJobsTest, ContentCancelSetsAndTakesOutTheHeldFlag) {
  testing_support::expect_cancel_sets_and_takes_out_the_held_flag(content::content_cancel,
                                                                  &state::AppState::content_token);
}

}  // namespace
}  // namespace content
