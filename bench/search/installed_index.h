// The application state that the search benchmarks run against: one synthetic index installed
// under volume 1, built on the first call with that call's row count, and never freed (like the
// program's own state).
#pragma once

#include <cstddef>

#include "app/state/app_state.h"
#include "synthetic_index.h"

namespace bench {

// A new state holding a synthetic index of `rows` rows.
inline state::AppState& new_state_with_synthetic_index(size_t rows) {
  state::AppState& made = state::AppState::create();
  made.indexes.lock()->emplace(1, make_synthetic_index(rows));
  return made;
}

inline state::AppState& state_with_synthetic_index(size_t rows) {
  static state::AppState& state = new_state_with_synthetic_index(rows);
  return state;
}

}  // namespace bench
