// Asks an X window to close the way a window manager's close button does (WM_DELETE_WINDOW).
// Apart from the test so that Xlib's macros never meet GoogleTest's names.
#pragma once

#include <string>

// False when the display cannot be opened.
bool request_close(const std::string& display, unsigned long window);
