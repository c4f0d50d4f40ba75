// Quick-search panel speed with the real program on a virtual X display (Xvfb), on a generated
// location of 1,000,000 files and folders: from the hot key to the panel shown with the focus,
// and from the last of five letters typed 50 ms apart to the first row painted, for a rare and a
// common term. Prints figures; asserts nothing.
//
//   build/bench/panel/sw_panel_bench [ENTRIES]      (build first: scripts/build)
//
// Keys go in through the XTEST extension, as from a keyboard; "painted" is read from the screen
// itself (the selection tint of the first row where it is drawn), so the figures include the
// back end, the bridge, the page and WebKit's painting. The typing pause of the page (90 ms) is
// included in the typing figures.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::spawn;
using testing_support::VirtualDisplay;

constexpr int kRuns = 7;
constexpr auto kKeyGap = 50ms;
constexpr auto kPatience = 20s;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int wait_for(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The program's windows and keys, seen from the X server.
class XServerView {
 public:
  explicit XServerView(const std::string& name) : display_(XOpenDisplay(name.c_str())) {}
  ~XServerView() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

  // The program's mapped top-level windows.
  std::vector<Window> shown() {
    std::vector<Window> found;
    Window root_return, parent;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attrs;
      XClassHint hint{};
      if (!XGetWindowAttributes(display_, children[i], &attrs) || attrs.map_state != IsViewable) continue;
      if (XGetClassHint(display_, children[i], &hint)) {
        if (std::string(hint.res_name) == "seekwell") found.push_back(children[i]);
        XFree(hint.res_name);
        XFree(hint.res_class);
      }
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  // The window that holds the keyboard focus is `window` or lies inside it.
  bool focused(Window window) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    while (focus != 0 && focus != PointerRoot && focus != window) {
      Window root_return, parent;
      Window* children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display_, focus, &root_return, &parent, &children, &count)) return false;
      if (children != nullptr) XFree(children);
      if (parent == root_return) return false;
      focus = parent;
    }
    return focus == window;
  }

  // The colour on the screen at a point of a window: {r, g, b}.
  std::optional<std::array<int, 3>> colour(Window window, int x, int y) {
    int left = 0, top = 0;
    Window child;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &left, &top, &child);
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), left, top, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return std::array<int, 3>{static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255),
                              static_cast<int>(p & 255)};
  }

  // The first row of the panel shows its selection tint (blue well above red).
  bool first_row(Window panel) {
    const auto c = colour(panel, 53, 96);
    return c && (*c)[2] > (*c)[0] + 25;
  }

  // The panel's page has painted: its field row is no longer the window's bare ground.
  bool painted(Window panel) {
    const auto c = colour(panel, 30, 40);
    return c && ((*c)[0] > 0 || (*c)[1] > 0 || (*c)[2] > 0);
  }

  void key(KeySym sym, KeySym modifier = NoSymbol) {
    if (modifier != NoSymbol) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, modifier), True, 0);
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), True, 0);
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), False, 0);
    if (modifier != NoSymbol) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, modifier), False, 0);
    XFlush(display_);
  }

 private:
  Display* display_;
};

template <typename Ready>
bool poll(Ready ready) {
  const auto give_up = Clock::now() + kPatience;
  while (!ready()) {
    if (Clock::now() > give_up) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

struct Figures {
  std::vector<double> values;
  void print(const char* what) const {
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    if (sorted.empty()) {
      std::printf("%s: no run finished\n", what);
      return;
    }
    std::printf("%s: median %.1f ms, min %.1f ms, max %.1f ms (%zu runs)\n", what, sorted[sorted.size() / 2],
                sorted.front(), sorted.back(), sorted.size());
  }
};

class Bench {
 public:
  Bench(XServerView& screen, Window main) : screen_(screen), main_(main) {}

  // Hot key to the panel mapped, holding the focus and painted empty (every run leaves rows
  // behind, which the page clears when it is shown); answers the panel.
  std::optional<Window> show(Figures& figures) {
    const auto start = Clock::now();
    screen_.key(XK_space, XK_Alt_L);
    Window panel = 0;
    const bool up = poll([&] {
      for (Window window : screen_.shown()) {
        if (window != main_) panel = window;
      }
      // The rows of the last showing gone: the page has taken the showing and painted it.
      return panel != 0 && screen_.painted(panel) && screen_.focused(panel) && !screen_.first_row(panel);
    });
    if (!up) return std::nullopt;
    figures.values.push_back(ms_since(start));
    return panel;
  }

  // Five letters 50 ms apart; the last key to the first row painted.
  bool type(Window panel, const std::string& word, Figures& figures) {
    for (size_t i = 0; i < word.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(kKeyGap);
      screen_.key(XStringToKeysym(std::string(1, word[i]).c_str()));
    }
    const auto last_key = Clock::now();
    if (!poll([&] { return screen_.first_row(panel); })) return false;
    figures.values.push_back(ms_since(last_key));
    return true;
  }

  bool hide(Window panel) {
    screen_.key(XK_Escape);
    return poll([&] {
      const std::vector<Window> shown = screen_.shown();
      return std::find(shown.begin(), shown.end(), panel) == shown.end();
    });
  }

 private:
  XServerView& screen_;
  Window main_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string entries = argc > 1 ? argv[1] : "1000000";
  TempDir home;
  const std::filesystem::path root = std::filesystem::path(home.path()) / "big";
  const std::filesystem::path runtime = std::filesystem::path(home.path()) / "runtime";
  std::filesystem::create_directory(runtime);
  chmod(runtime.c_str(), 0700);
  VirtualDisplay display;
  if (display.name().empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  const std::vector<std::string> env = {"PATH=" + std::string(std::getenv("PATH")), "HOME=" + home.path(),
                                        "XDG_RUNTIME_DIR=" + runtime.string(), "DISPLAY=" + display.name(),
                                        "NO_AT_BRIDGE=1"};

  auto started = Clock::now();
  if (wait_for(spawn({SW_MAKE_TREE, root.string(), entries})) != 0) return 1;
  std::ofstream(root / "zebra-unique-needle.txt") << "needle";
  std::printf("tree of %s entries made in %.1f s\n", entries.c_str(), ms_since(started) / 1000);
  started = Clock::now();
  if (wait_for(spawn({SEEKWELL_PROGRAM, "--bench", root.string(), "save"}, env)) != 0) return 1;
  std::printf("index cached in %.1f s\n", ms_since(started) / 1000);

  const pid_t program = spawn({SEEKWELL_PROGRAM}, env);
  XServerView screen(display.name());
  int status = 1;
  if (screen.ok() && poll([&] { return screen.shown().size() == 1; })) {
    const Window main = screen.shown().front();
    std::this_thread::sleep_for(5s);  // the restore of the cached index and the main page's start
    Bench bench(screen, main);
    Figures shown, rare, common;
    for (int run = 0; run < kRuns; ++run) {
      for (auto [word, figures] : {std::pair{"zebra", &rare}, std::pair{"notes", &common}}) {
        const std::optional<Window> panel = bench.show(shown);
        if (!panel || !bench.type(*panel, word, *figures) || !bench.hide(*panel)) {
          std::fprintf(stderr, "run %d of \"%s\" did not finish\n", run, word);
          continue;
        }
      }
    }
    shown.print("hot key to panel shown with focus");
    rare.print("rare term \"zebra\": last key to first row painted (90 ms typing pause included)");
    common.print("common term \"notes\": last key to first row painted (90 ms typing pause included)");
    status = 0;
  } else {
    std::fprintf(stderr, "the main window never came up\n");
  }
  kill(program, SIGTERM);
  wait_for(program);
  return status;
}
