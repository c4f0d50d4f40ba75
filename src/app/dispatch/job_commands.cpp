/*
 * Carries out the job commands on AppState.
 */
#include "app/dispatch/job_commands.h"

#include <algorithm>

namespace dispatch {

namespace {

reply::Answer cancel(state::Guarded<state::SharedFlag>& token) {
  state::cancel_token(token);
  return reply::Answer::null();
}

}  // namespace

reply::Answer set_space_gen(state::AppState& state, uint64_t gen) {
  uint64_t newest = state.space_gen.load();
  // A failed exchange reloads newest, so the loop ends once gen is not above the stored value or
  // has been stored; e.g. stored 7: gen 5 answers 7, gen 9 stores and answers 9.
  while (gen > newest && !state.space_gen.compare_exchange_weak(newest, gen)) {
  }
  return reply::Answer::of(std::max(gen, newest));
}

reply::Answer audit_cancel(state::AppState& state) { return cancel(state.audit_token); }

reply::Answer content_cancel(state::AppState& state) { return cancel(state.content_token); }

}  // namespace dispatch
