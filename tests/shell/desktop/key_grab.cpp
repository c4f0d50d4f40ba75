#include "key_grab.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <vector>

namespace {

bool grab_refused = false;

int note_refusal(Display*, XErrorEvent* error) {
  grab_refused = error->error_code == BadAccess;
  return 0;
}

// Grabs Alt with the key `code` on the root window; false when another client holds it.
bool grab_alt(Display* display, int code) {
  const XErrorHandler previous = XSetErrorHandler(note_refusal);
  grab_refused = false;
  XGrabKey(display, code, Mod1Mask, DefaultRootWindow(display), True, GrabModeAsync, GrabModeAsync);
  XSync(display, False);
  XSetErrorHandler(previous);
  return !grab_refused;
}

// The highest key code that types nothing, or 0.
int key_typing_nothing(Display* display) {
  int first = 0, last = 0, per_key = 0;
  XDisplayKeycodes(display, &first, &last);
  KeySym* keymap = XGetKeyboardMapping(display, first, last - first + 1, &per_key);
  const auto types_nothing = [&](int code) {
    for (int i = 0; i < per_key; ++i)
      if (keymap[(code - first) * per_key + i] != NoSymbol) return false;
    return true;
  };
  int code = last;
  while (code >= first && !types_nothing(code)) --code;
  XFree(keymap);
  return code >= first ? code : 0;
}

// Space typed by the key `to` (unshifted and shifted, as on its own key) and no longer by `from`.
void move_space(Display* display, int from, int to) {
  int per_key = 0;
  XFree(XGetKeyboardMapping(display, from, 1, &per_key));
  std::vector<KeySym> nothing(per_key, NoSymbol), only_space(per_key, NoSymbol);
  for (int i = 0; i < per_key && i < 2; ++i) only_space[i] = XK_space;
  XChangeKeyboardMapping(display, from, per_key, nothing.data(), 1);
  XChangeKeyboardMapping(display, to, per_key, only_space.data(), 1);
  XSync(display, False);
}

}  // namespace

AltSpaceGrab::AltSpaceGrab(const std::string& display_name, Place place) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return;
  display_ = display;
  const int space = XKeysymToKeycode(display, XK_space);
  if (place == Place::kSpacesOwnKey) {
    held_ = grab_alt(display, space);
    return;
  }
  const int spare = key_typing_nothing(display);
  if (space == 0 || spare == 0 || !grab_alt(display, spare)) return;
  move_space(display, space, spare);
  held_ = true;
}

// Closing the connection ends its grabs.
AltSpaceGrab::~AltSpaceGrab() {
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

bool alt_space_taken(const std::string& display) { return AltSpaceGrab(display).refused(); }
