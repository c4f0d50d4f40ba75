// The command that cancels the running content search.
//
// It takes the search's flag out of its token (leaving none) and sets it, under the token's lock
// and with no other lock held; the search's workers hold their own reference and stop at their
// next check. With no search running it only answers.
#pragma once

#include "app/reply/answer.h"
#include "app/state/app_state.h"

namespace content {

reply::Answer content_cancel(state::AppState& state);

}  // namespace content
