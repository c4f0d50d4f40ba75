/*
 * Sets the running audit's cancel flag through its token, then answers null.
 */
#include "features/analysis/audit/audit_cancel.h"

namespace audit {

reply::Answer audit_cancel(state::AppState& state) {
  state::cancel_token(state.audit_token);
  return reply::Answer::null();
}

}  // namespace audit
