// The small commands that steer the jobs of the disk-space views, the folder audit and the
// content search through the application state: announcing a new view generation, and
// cancelling the running audit or content search.
//
// Every page of the program raises the one generation, and a page that was reloaded, or opened
// beside another, starts counting afresh: the answer tells a page the generation in force, so
// that its next navigation can take a number above it instead of being superseded until it has
// counted up to what an earlier page announced.
//
// A cancel takes the job's flag out of its token (leaving none) and sets it, under the token's
// lock and with no other lock held; the job's workers hold their own reference and stop at
// their next check. With no job running a cancel only answers.
#pragma once

#include <cstdint>

#include "app/reply/answer.h"
#include "app/state/app_state.h"

namespace dispatch {

// Raises `space_gen` to gen when gen is larger (never lowers it); answers the generation then
// in force (gen, or the larger one already announced).
reply::Answer set_space_gen(state::AppState& state, uint64_t gen);

reply::Answer audit_cancel(state::AppState& state);
reply::Answer content_cancel(state::AppState& state);

}  // namespace dispatch
