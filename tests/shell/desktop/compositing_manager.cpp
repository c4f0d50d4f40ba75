/*
 * Opens a display just for this check, asks whether _NET_WM_CM_S0 has an owner, then closes the
 * display.
 */
#include "compositing_manager.h"

#include <X11/Xlib.h>

bool compositing_manager_runs(const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return false;
  const bool owned = XGetSelectionOwner(display, XInternAtom(display, "_NET_WM_CM_S0", False)) != None;
  XCloseDisplay(display);
  return owned;
}
