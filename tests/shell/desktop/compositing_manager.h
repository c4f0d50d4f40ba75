// Whether a compositing manager runs on an X display, so that a test starts the program under it
// only once it does. Apart from the test so that Xlib's macros never meet GoogleTest's names.
#pragma once

#include <string>

// True when a client owns the first screen's compositing manager selection (_NET_WM_CM_S0); false
// too when the display cannot be opened.
bool compositing_manager_runs(const std::string& display);
