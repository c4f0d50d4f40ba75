// Holds Alt+Space on an X display the way a window manager that keeps it for its window menu
// does: a passive grab on the root window by another client, for the object's life. Or the way
// another client takes it where a keymap change moves it: Alt on a key that types nothing is
// grabbed first, then Space moves onto that key (and off its own), so a program that grabs
// Alt+Space again after the change is refused; the keymap stays as it was changed.
// Apart from the test so that Xlib's macros never meet GoogleTest's names.
#pragma once

#include <string>

class AltSpaceGrab {
 public:
  enum class Place { kSpacesOwnKey, kSpaceMovedOntoIt };
  explicit AltSpaceGrab(const std::string& display, Place place = Place::kSpacesOwnKey);
  ~AltSpaceGrab();
  AltSpaceGrab(const AltSpaceGrab&) = delete;
  AltSpaceGrab& operator=(const AltSpaceGrab&) = delete;

  bool held() const { return held_; }  // and, moved onto it, Space is typed by the key held
  bool refused() const { return display_ != nullptr && !held_; }  // another client holds the key

 private:
  void* display_ = nullptr;  // Xlib's Display
  bool held_ = false;
};

// True when another client (the program under test) holds Alt+Space: a grab of it is refused. A
// grab that is granted ends at once; a program taking the key in that instant is refused too and
// tries again, as it does whenever another client holds the key. False when the display cannot be
// opened.
bool alt_space_taken(const std::string& display);
