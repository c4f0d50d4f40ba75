// Quick-search panel speed with the real program on a virtual X display (Xvfb), on a generated
// location of 1,000,000 files and folders: from the hot key to the panel shown with the focus,
// and from the last of five letters typed 50 ms apart to the first row painted, for a rare and a
// common term. Prints figures; asserts nothing.
//
//   build/bench/panel/sw_panel_bench [--entries N] [--rounds R] [PROGRAM...]   (scripts/build first)
//
// With several programs (other builds of seekwell; the one built here when none is named) the
// location is made and cached once, and each round starts every program in turn, so that the
// load of a shared machine falls on all of them alike; figures are printed per program.
//
// Keys go in through the XTEST extension, as from a keyboard; the clock starts once the X server
// has taken the last key (XSync). "Painted" is read from the screen itself (the selection tint of
// the first row where it is drawn), one pixel a read and a fifth of a millisecond between reads,
// so the figures include the back end, the bridge, the page and WebKit's painting, and the reads
// add well under a millisecond. The typing pause of the page (90 ms) is included in the typing
// figures. Each program is timed once it has settled after its start (settle() below), and a
// run whose rows show before the last key (a search sent during the typing, when keys were held
// up by load) is dropped and counted, not timed. Processor time is that of the
// program and every process below it (web, network) from the first key to the paint, read from
// /proc in clock ticks, so it is given as a mean over the runs.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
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

constexpr int kRunsPerRound = 5;
constexpr int kDefaultRounds = 3;
constexpr auto kKeyGap = 50ms;
constexpr auto kPatience = 20s;
constexpr auto kShowPatience = 3s;
constexpr int kShowAttempts = 3;
constexpr auto kScreenReadGap = std::chrono::microseconds(200);
constexpr auto kSettleLimit = 120s;
constexpr auto kQuietWindow = 500ms;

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
  explicit XServerView(const std::string& name) : display_(XOpenDisplay(name.c_str())) {
    // A window may go away between the listing of the windows and the reading of its
    // attributes; Xlib's own handler would then end the benchmark, with the program running on.
    // A failed request reads as a window that is not shown.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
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

  // A point of a window in screen coordinates.
  std::array<int, 2> on_screen(Window window, int x, int y) {
    int left = 0, top = 0;
    Window child;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &left, &top, &child);
    return {left, top};
  }

  // The colour on the screen at a point of the screen: {r, g, b}.
  std::optional<std::array<int, 3>> colour(std::array<int, 2> at) {
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), at[0], at[1], 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return std::array<int, 3>{static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255),
                              static_cast<int>(p & 255)};
  }

  // Where the first row of the panel shows its selection tint (blue well above red).
  std::array<int, 2> first_row_point(Window panel) { return on_screen(panel, 53, 96); }
  bool first_row(std::array<int, 2> at) {
    const auto c = colour(at);
    return c && (*c)[2] > (*c)[0] + 25;
  }
  bool first_row(Window panel) { return first_row(first_row_point(panel)); }

  // The panel's page has painted: its field row is no longer the window's bare ground.
  bool painted(Window panel) {
    const auto c = colour(on_screen(panel, 30, 40));
    return c && ((*c)[0] > 0 || (*c)[1] > 0 || (*c)[2] > 0);
  }

  // Returns once the server has taken the key.
  void key(KeySym sym, KeySym modifier = NoSymbol) {
    if (modifier != NoSymbol) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, modifier), True, 0);
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), True, 0);
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), False, 0);
    if (modifier != NoSymbol) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, modifier), False, 0);
    XSync(display_, False);
  }

 private:
  Display* display_;
};

template <typename Ready>
bool poll(Ready ready, std::chrono::microseconds gap = 1ms, std::chrono::milliseconds patience = kPatience) {
  const auto give_up = Clock::now() + patience;
  while (!ready()) {
    if (Clock::now() > give_up) return false;
    std::this_thread::sleep_for(gap);
  }
  return true;
}

// Processor time so far of a process and every process below it, in ms (clock ticks: fine over
// many runs, coarse for one). A process's own figure includes its threads that have ended.
double tree_cpu_ms(pid_t root) {
  std::map<pid_t, pid_t> parent_of;
  std::map<pid_t, double> ticks_of;
  std::error_code error;  // a process may end while it is read
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat) || stat.rfind(')') == std::string::npos) continue;
    // The fields after the command, which stands in parentheses and may hold blanks: state,
    // ppid, ... utime (12th), stime (13th).
    std::istringstream rest(stat.substr(stat.rfind(')') + 1));
    std::vector<std::string> fields;
    for (std::string field; fields.size() < 13 && rest >> field;) fields.push_back(field);
    if (fields.size() < 13) continue;
    const pid_t pid = std::atoi(name.c_str());
    parent_of[pid] = std::atoi(fields[1].c_str());
    ticks_of[pid] = std::atof(fields[11].c_str()) + std::atof(fields[12].c_str());
  }
  double ticks = 0;
  for (const auto& [pid, own] : ticks_of) {
    for (pid_t up = pid; up > 1; up = parent_of.count(up) ? parent_of[up] : 0) {
      if (up != root) continue;
      ticks += own;
      break;
    }
  }
  return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

struct Figures {
  std::vector<double> values;
  int retried = 0;  // showings that needed the hot key again
  void print(const std::string& what) const {
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    if (sorted.empty()) {
      std::printf("  %s: no run finished\n", what.c_str());
      return;
    }
    std::printf("  %s: median %.1f ms, min %.1f ms, max %.1f ms (%zu runs)\n", what.c_str(), sorted[sorted.size() / 2],
                sorted.front(), sorted.back(), sorted.size());
    if (retried > 0) std::printf("    %d times the hot key brought no panel within %lld s and was pressed again\n", retried,
                                 static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kShowPatience).count()));
  }
};

// What one typed term gave over the runs of one program.
struct Typing {
  Figures wall;
  double cpu_ms = 0;  // summed over the timed runs
  int early = 0;      // runs dropped: rows before the last key

  void print(const std::string& term) const {
    wall.print("\"" + term + "\": last key to first row painted (90 ms typing pause included)");
    if (!wall.values.empty())
      std::printf("    processor time of the program's processes, first key to paint: mean %.1f ms\n",
                  cpu_ms / double(wall.values.size()));
    if (early > 0) std::printf("    %d runs dropped: rows shown before the last key\n", early);
  }
};

class Bench {
 public:
  Bench(XServerView& screen, Window main) : screen_(screen), main_(main) {}

  // Hot key to the panel mapped, holding the focus and painted empty (every run leaves rows
  // behind, which the page clears when it is shown); answers the panel. Now and then a press
  // brings no panel at all; the key is then pressed again, and that showing is not timed.
  std::optional<Window> show(Figures& figures) {
    for (int attempt = 0; attempt < kShowAttempts; ++attempt) {
      const auto start = Clock::now();
      screen_.key(XK_space, XK_Alt_L);
      Window panel = 0;
      const bool up = poll(
          [&] {
            for (Window window : screen_.shown()) {
              if (window != main_) panel = window;
            }
            // The rows of the last showing gone: the page has taken the showing and painted it.
            return panel != 0 && screen_.painted(panel) && screen_.focused(panel) && !screen_.first_row(panel);
          },
          1ms, kShowPatience);
      if (up) {
        if (attempt == 0) figures.values.push_back(ms_since(start));
        return panel;
      }
      ++figures.retried;
      // Shown but never ready: the hot key hides it first.
      if (panel != 0 && mapped(panel)) {
        screen_.key(XK_space, XK_Alt_L);
        poll([&] { return !mapped(panel); }, 1ms, kShowPatience);
      }
    }
    return std::nullopt;
  }

  // Five letters 50 ms apart; the last key to the first row painted. False when the run did not
  // finish; a run whose rows came before the last key counts in typing.early, untimed.
  bool type(pid_t program, Window panel, const std::string& word, Typing& typing) {
    const std::array<int, 2> first_row = screen_.first_row_point(panel);
    const double cpu_before = tree_cpu_ms(program);
    for (size_t i = 0; i + 1 < word.size(); ++i) {
      screen_.key(XStringToKeysym(word.substr(i, 1).c_str()));
      std::this_thread::sleep_for(kKeyGap);
    }
    if (screen_.first_row(first_row)) {
      ++typing.early;
      return true;
    }
    screen_.key(XStringToKeysym(word.substr(word.size() - 1).c_str()));
    const auto last_key = Clock::now();
    if (!poll([&] { return screen_.first_row(first_row); }, kScreenReadGap)) return false;
    typing.wall.values.push_back(ms_since(last_key));
    typing.cpu_ms += tree_cpu_ms(program) - cpu_before;
    return true;
  }

  bool hide(Window panel) {
    screen_.key(XK_Escape);
    return poll([&] { return !mapped(panel); });
  }

 private:
  bool mapped(Window panel) {
    const std::vector<Window> shown = screen_.shown();
    return std::find(shown.begin(), shown.end(), panel) != shown.end();
  }

  XServerView& screen_;
  Window main_;
};

struct Options {
  std::string entries = "1000000";
  int rounds = kDefaultRounds;
  std::vector<std::string> programs;
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--entries" && i + 1 < argc) {
      o.entries = argv[++i];
    } else if (arg == "--rounds" && i + 1 < argc) {
      o.rounds = std::atoi(argv[++i]);
      if (o.rounds < 1) return std::nullopt;
    } else if (arg.starts_with("-")) {
      return std::nullopt;
    } else {
      o.programs.push_back(arg);
    }
  }
  if (o.programs.empty()) o.programs.push_back(SEEKWELL_PROGRAM);
  return o;
}

// Waits until the program has restored the cached index, caught up with the changes made while
// it was away, saved the index again and set up its watches: until its processes use less than
// a tenth of a processor over half a second (they never quite stop: the main page keeps
// running). Searches timed before that share the processor with the start-up's work, which
// only the first seconds after a start see. False when it is still busy after kSettleLimit.
bool settle(pid_t program) {
  const auto give_up = Clock::now() + kSettleLimit;
  std::this_thread::sleep_for(2s);  // the restore and the main page's start, at the least
  double before = tree_cpu_ms(program);
  while (Clock::now() < give_up) {
    std::this_thread::sleep_for(kQuietWindow);
    const double now = tree_cpu_ms(program);
    if (now - before < 0.1 * std::chrono::duration<double, std::milli>(kQuietWindow).count()) return true;
    before = now;
  }
  return false;
}

// Everything one program gave over all rounds.
struct ProgramFigures {
  Figures shown;
  Typing rare, common;
  int unfinished = 0;
};

// One round of one program: start it, time kRunsPerRound showings and typings of each term, and
// stop it. False when its main window never came up.
bool run_round(const std::string& program, const std::vector<std::string>& env, XServerView& screen,
               ProgramFigures& figures) {
  const pid_t pid = spawn({program}, env);
  const bool up = pid > 0 && poll([&] { return screen.shown().size() == 1; });
  if (up) {
    const Window main = screen.shown().front();
    const auto start = Clock::now();
    if (!settle(pid)) std::fprintf(stderr, "%s never settled: measuring all the same\n", program.c_str());
    std::printf("%s settled %.1f s after its window showed\n", program.c_str(), ms_since(start) / 1000);
    Bench bench(screen, main);
    for (int run = 0; run < kRunsPerRound; ++run) {
      for (auto [word, typing] : {std::pair{"zebra", &figures.rare}, std::pair{"notes", &figures.common}}) {
        const std::optional<Window> panel = bench.show(figures.shown);
        const char* failed = !panel                                    ? "the panel never showed"
                             : !bench.type(pid, *panel, word, *typing) ? "no row was painted"
                             : !bench.hide(*panel)                     ? "the panel never hid"
                                                                       : nullptr;
        if (failed == nullptr) continue;
        std::fprintf(stderr, "%s, \"%s\": %s\n", program.c_str(), word, failed);
        ++figures.unfinished;
      }
    }
  }
  if (pid > 0) {
    kill(pid, SIGTERM);
    wait_for(pid);
  }
  return up;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress lines show at once, between the program's
  const std::optional<Options> o = parse_options(argc, argv);
  if (!o) {
    std::fprintf(stderr, "usage: %s [--entries N] [--rounds R] [PROGRAM...]\n", argv[0]);
    return 2;
  }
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
  if (wait_for(spawn({SW_MAKE_TREE, root.string(), o->entries})) != 0) return 1;
  std::ofstream(root / "zebra-unique-needle.txt") << "needle";
  std::printf("tree of %s entries made in %.1f s\n", o->entries.c_str(), ms_since(started) / 1000);
  started = Clock::now();
  if (wait_for(spawn({SEEKWELL_PROGRAM, "--bench", root.string(), "save"}, env)) != 0) return 1;
  std::printf("index cached in %.1f s\n", ms_since(started) / 1000);

  XServerView screen(display.name());
  if (!screen.ok()) {
    std::fprintf(stderr, "no connection to the virtual display\n");
    return 1;
  }
  std::vector<ProgramFigures> figures(o->programs.size());
  for (int round = 0; round < o->rounds; ++round) {
    for (size_t p = 0; p < o->programs.size(); ++p) {
      if (run_round(o->programs[p], env, screen, figures[p])) continue;
      std::fprintf(stderr, "%s: the main window never came up\n", o->programs[p].c_str());
      return 1;
    }
  }
  for (size_t p = 0; p < o->programs.size(); ++p) {
    std::printf("%s (%d rounds of %d runs):\n", o->programs[p].c_str(), o->rounds, kRunsPerRound);
    figures[p].shown.print("hot key to panel shown with focus");
    figures[p].rare.print("zebra");
    figures[p].common.print("notes");
    if (figures[p].unfinished > 0) std::printf("  %d runs did not finish\n", figures[p].unfinished);
  }
  return 0;
}
