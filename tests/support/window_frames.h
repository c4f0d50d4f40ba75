// The frames of a program's window as the X server shows them, for the tests and benchmarks that
// watch a window come up: the moment the server maps it (MapNotify, not a poll) and what each
// read of its pixels shows - white, one flat colour, or the page's content.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace testing_support {

// What a frame of a window shows.
enum class Frame { kWhite, kGround, kOtherFlat, kContent };

// A frame is white when most of it is light (WebKit's and GTK's default grounds); flat when every
// sample has one colour - the ground when that is `ground` (0xRRGGBB); content otherwise (text,
// borders, the page's parts). Every 8th pixel of every 8th row is classified.
inline Frame classify(XImage* image, uint32_t ground) {
  constexpr int kStep = 8;
  size_t samples = 0, light = 0;
  bool flat = true;
  const unsigned long first = XGetPixel(image, 0, 0) & 0xffffff;
  for (int y = 0; y < image->height; y += kStep) {
    for (int x = 0; x < image->width; x += kStep) {
      const unsigned long p = XGetPixel(image, x, y) & 0xffffff;
      ++samples;
      if (((p >> 16) & 255) >= 0xe0 && ((p >> 8) & 255) >= 0xe0 && (p & 255) >= 0xe0) ++light;
      if (p != first) flat = false;
    }
  }
  if (light * 2 > samples) return Frame::kWhite;
  if (!flat) return Frame::kContent;
  return first == ground ? Frame::kGround : Frame::kOtherFlat;
}

// A connection to the X server that sees the top-level windows being mapped.
class WindowFrames {
 public:
  explicit WindowFrames(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    // A window may go away while it is read: a failed request reads as no frame.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    if (display_ != nullptr) XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  }
  ~WindowFrames() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  WindowFrames(const WindowFrames&) = delete;
  WindowFrames& operator=(const WindowFrames&) = delete;

  bool ok() const { return display_ != nullptr; }

  // Drops the mappings seen so far (those of earlier programs).
  void forget_mappings() { XSync(display_, True); }

  // The next top-level window of the program whose class name is `name` (GTK sets it from the
  // program's file name) once it is mapped; none past the deadline. WebKit's own processes map
  // small windows of theirs meanwhile.
  std::optional<Window> next_mapped(const std::string& name, std::chrono::steady_clock::time_point deadline) {
    while (std::chrono::steady_clock::now() < deadline) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MapNotify && event.xmap.event == DefaultRootWindow(display_) &&
            class_name(event.xmap.window) == name)
          return event.xmap.window;
      }
      pollfd connection{ConnectionNumber(display_), POLLIN, 0};
      ::poll(&connection, 1, 5);
    }
    return std::nullopt;
  }

  // What the window shows now; none when it cannot be read.
  std::optional<Frame> frame(Window window, uint32_t ground) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(display_, window, &attrs)) return std::nullopt;
    XImage* image = XGetImage(display_, window, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    const Frame seen = classify(image, ground);
    XDestroyImage(image);
    return seen;
  }

 private:
  std::string class_name(Window window) {
    XClassHint hint{};
    if (!XGetClassHint(display_, window, &hint)) return {};
    const std::string name = hint.res_name != nullptr ? hint.res_name : "";
    XFree(hint.res_name);
    XFree(hint.res_class);
    return name;
  }

  Display* display_;
};

}  // namespace testing_support
