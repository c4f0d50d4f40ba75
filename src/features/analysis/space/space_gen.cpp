/*
 * Raises the shared generation without a lock and answers the one in force.
 */
#include "features/analysis/space/space_gen.h"

#include <algorithm>

namespace space {

reply::Answer set_space_gen(state::AppState& state, uint64_t gen) {
  uint64_t newest = state.space_gen.load();
  // A failed exchange reloads newest; the loop ends once gen is no longer above it.
  while (gen > newest && !state.space_gen.compare_exchange_weak(newest, gen)) {
  }
  return reply::Answer::of(std::max(gen, newest));
}

}  // namespace space
