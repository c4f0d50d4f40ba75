// The command that announces a new generation of the disk-space views (generation.h).
//
// Every page of the program raises the one generation, and a page that was reloaded, or opened
// beside another, starts counting afresh: the answer tells a page the generation in force, so
// that its next navigation can take a number above it instead of being superseded until it has
// counted up to what an earlier page announced.
#pragma once

#include <cstdint>

#include "app/reply/answer.h"
#include "app/state/app_state.h"

namespace space {

// Raises `space_gen` to gen when gen is larger (never lowers it); answers the generation then
// in force (gen, or the larger one already announced).
reply::Answer set_space_gen(state::AppState& state, uint64_t gen);

}  // namespace space
