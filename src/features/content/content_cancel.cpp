/*
 * Cancels any running content search through its token, then answers null.
 */
#include "features/content/content_cancel.h"

namespace content {

reply::Answer content_cancel(state::AppState& state) {
  state::cancel_token(state.content_token);
  return reply::Answer::null();
}

}  // namespace content
