// The command that cancels the running folder audit.
//
// It takes the audit's flag out of its token (leaving none) and sets it, under the token's lock
// and with no other lock held; the audit's workers hold their own reference and stop at their
// next check. With no audit running it only answers.
#pragma once

#include "app/reply/answer.h"
#include "app/state/app_state.h"

namespace audit {

reply::Answer audit_cancel(state::AppState& state);

}  // namespace audit
