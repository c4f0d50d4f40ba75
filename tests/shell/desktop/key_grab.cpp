#include "key_grab.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

bool grab_refused = false;

int note_refusal(Display*, XErrorEvent* error) {
  grab_refused = error->error_code == BadAccess;
  return 0;
}

}  // namespace

AltSpaceGrab::AltSpaceGrab(const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return;
  display_ = display;
  const XErrorHandler previous = XSetErrorHandler(note_refusal);
  grab_refused = false;
  XGrabKey(display, XKeysymToKeycode(display, XK_space), Mod1Mask, DefaultRootWindow(display), True, GrabModeAsync,
           GrabModeAsync);
  XSync(display, False);
  XSetErrorHandler(previous);
  held_ = !grab_refused;
}

// Closing the connection ends its grabs.
AltSpaceGrab::~AltSpaceGrab() {
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

bool alt_space_taken(const std::string& display) { return AltSpaceGrab(display).refused(); }
