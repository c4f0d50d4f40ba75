// Short-lived application states for tests. The program's own state is never destroyed; a
// test's state is, so the test joins every thread that uses it before it ends.
#pragma once

#include <memory>

#include "app/state/app_state.h"

namespace state {

struct AppStateForTests {
  static std::unique_ptr<AppState> make() { return std::unique_ptr<AppState>(new AppState()); }
};

}  // namespace state
