/*
 * Checks that audit_cancel sets the flag held in AppState::audit_token and takes it out.
 */
#include "features/analysis/audit/audit_cancel.h"

#include <gtest/gtest.h>

#include "app/state/cancel_check.h"

namespace audit {
namespace {

TEST(DispatchJobsTest, AuditCancelSetsAndTakesOutTheHeldFlag) {
  testing_support::expect_cancel_sets_and_takes_out_the_held_flag(audit::audit_cancel, &state::AppState::audit_token);
}

}  // namespace
}  // namespace audit
