/*
 * Asks a window to close by sending it a WM_PROTOCOLS client message that carries
 * WM_DELETE_WINDOW, over a display opened only for the call.
 */
#include "close_request.h"

#include <X11/Xlib.h>

bool request_close(const std::string& display_name, unsigned long window) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return false;
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = window;
  close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  // With no event mask, the event goes to the client that created the window.
  XSendEvent(display, window, False, NoEventMask, &close);
  XCloseDisplay(display);
  return true;
}
