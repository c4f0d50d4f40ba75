// Holds Alt+Space on an X display the way a window manager that keeps it for its window menu
// does: a passive grab on the root window by another client, for the object's life.
// Apart from the test so that Xlib's macros never meet GoogleTest's names.
#pragma once

#include <string>

class AltSpaceGrab {
 public:
  explicit AltSpaceGrab(const std::string& display);
  ~AltSpaceGrab();
  AltSpaceGrab(const AltSpaceGrab&) = delete;
  AltSpaceGrab& operator=(const AltSpaceGrab&) = delete;

  bool held() const { return held_; }

 private:
  void* display_ = nullptr;  // Xlib's Display
  bool held_ = false;
};
