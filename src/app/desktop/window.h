// The desktop windows as the application sees them: "main" and "spotlight", found by label.
//
// Every query answers the caller (none when it fails) and every request reports whether it took
// effect; callers treat both as best effort. Any thread may call: an implementation that owns a
// toolkit thread carries the call out there, in the order calls were made. Coordinates and sizes
// are physical pixels (logical pixels times the monitor's scale factor).
#pragma once

#include <optional>
#include <string_view>

namespace desktop {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kSpotlightWindow = "spotlight";

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Extent {
  int width = 0;
  int height = 0;
  bool operator==(const Extent&) const = default;
};

// A monitor's whole area (not its work area).
struct Monitor {
  Point origin;
  Extent size;
  bool operator==(const Monitor&) const = default;
};

class Window {
 public:
  virtual ~Window() = default;

  virtual std::optional<bool> is_visible() = 0;
  virtual std::optional<Extent> outer_size() = 0;
  // The monitor the window is on, and the primary monitor.
  virtual std::optional<Monitor> current_monitor() = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;

  // Moves the window's top-left corner (its frame's, where it has one).
  virtual bool set_position(Point top_left) = 0;
  virtual bool show() = 0;
  virtual bool hide() = 0;
  virtual bool unminimize() = 0;
  virtual bool focus() = 0;
};

class Windows {
 public:
  virtual ~Windows() = default;
  // The window with this label, or null. Windows live as long as their Windows.
  virtual Window* find(std::string_view label) = 0;
};

}  // namespace desktop
