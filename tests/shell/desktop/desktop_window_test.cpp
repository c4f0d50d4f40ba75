// The real program on a virtual X display (Xvfb): its main window comes up, Alt+Space brings
// the quick-search panel up at its place and takes it down again, closing the main window only
// hides it, a second launch brings it back, and SIGTERM followed by SIGHUP ends the program
// through its whole exit sequence, as Ctrl+Q in either window does, and as the display going
// does (the X server stopped, the program's client killed, its main window destroyed). In the panel, typed letters bring rows, Escape and Enter hide
// it, and so does a loss of focus after the showing; it is drawn with and without a compositing
// manager. No file under HOME that holds the secret is open to other users after a run with a
// window, and what an earlier run left open is closed. A hot key that another client holds is
// said in the main window, and so is one lost when a keymap change moves it, until it is taken
// back; another keyboard starting to type leaves the program's grab in place. Where GTK cannot
// be loaded the run goes on without a display; where keybinder and the indicator cannot, the
// windows come up without the hot key and the tray. Screenshots of the screen go to the build's
// desktop artifacts folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "close_request.h"
#include "compositing_manager.h"
#include "key_grab.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/text_file.h"
#include "support/virtual_display.h"
#include "ungrab_record.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ended_status;
using testing_support::eventually;
using testing_support::on_path;
using testing_support::read_text;
using testing_support::spawn;
using testing_support::VirtualDisplay;

class DesktopWindow : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(display_.name().empty()) << "Xvfb did not start (package xvfb)";
    // The windows are found with xdotool and read with ImageMagick's import.
    ASSERT_TRUE(on_path("xdotool")) << "xdotool is missing (package xdotool)";
    ASSERT_TRUE(on_path("import")) << "import is missing (package imagemagick)";
    std::filesystem::create_directories(artifacts_);
    runtime_ = std::filesystem::path(home_.path()) / "runtime";
    std::filesystem::create_directory(runtime_);
    chmod(runtime_.c_str(), 0700);
  }
  void TearDown() override {
    if (program_ > 0 && !ended_) {
      kill(program_, SIGKILL);
      waitpid(program_, nullptr, 0);
    }
  }

  std::vector<std::string> program_env() const {
    return {"PATH=" + std::string(std::getenv("PATH")), "HOME=" + home_.path(), "XDG_RUNTIME_DIR=" + runtime_.string(),
            "DISPLAY=" + display_.name(), "NO_AT_BRIDGE=1"};
  }

  // A cache of a small folder, so that the main page does not scan the whole disk as it does on
  // a first run without one.
  void cache_small_folder() {
    const std::filesystem::path tree = std::filesystem::path(home_.path()) / "tree";
    std::filesystem::create_directory(tree);
    std::ofstream(tree / "note.txt") << "hello";
    // Of a type no application opens, so that opening one from the panel starts nothing.
    for (const char* name : {"panel-probe-one.swprobe", "panel-probe-two.swprobe", "panel-probe-three.swprobe"}) {
      std::ofstream(tree / name) << name;
    }
    const pid_t bench = spawn({SEEKWELL_PROGRAM, "--bench", tree.string(), "save"}, program_env());
    ASSERT_GT(bench, 0);
    const std::optional<int> status = ended_status(bench);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  }

  // The program on the virtual display with a fresh HOME and runtime folder.
  void start_program() {
    cache_small_folder();
    program_ = spawn({SEEKWELL_PROGRAM}, program_env());
    ASSERT_GT(program_, 0);
  }

  // The same, with the libraries in `folder` found before the system's and the standard error
  // in stderr_.
  void start_program_with_libraries_of(const std::string& folder) {
    cache_small_folder();
    std::vector<std::string> env = program_env();
    env.push_back("LD_LIBRARY_PATH=" + folder);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 2, stderr_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    program_ = spawn({SEEKWELL_PROGRAM}, env, &files);
    posix_spawn_file_actions_destroy(&files);
    ASSERT_GT(program_, 0);
  }

  bool wrote(const std::string& text) const { return read_text(stderr_).find(text) != std::string::npos; }

  // Standard output of a shell command run against the virtual display. Cut off after a while:
  // ImageMagick's import waits for ever on a window that went away while it looked for it.
  std::string run(const std::string& command) const {
    std::string output;
    FILE* pipe = popen(("DISPLAY=" + display_.name() + " timeout 20 " + command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    pclose(pipe);
    return output;
  }

  // The program's mapped windows.
  std::vector<std::string> shown_windows() const {
    std::istringstream ids(run("xdotool search --onlyvisible --classname '^seekwell$'"));
    std::vector<std::string> shown;
    for (std::string id; ids >> id;) shown.push_back(id);
    return shown;
  }

  bool is_tray_icon(const std::string& window) const {
    return run("xdotool getwindowname " + window) == "Seekwell \u2014 quick search\n";
  }

  std::string geometry(const std::string& window) const { return run("xdotool getwindowgeometry " + window); }

  // The colour on the screen at a point of a window, as "srgb(r,g,b)": what the user sees there,
  // blended by the compositing manager where one runs.
  std::string pixel(const std::string& window, int x, int y) const {
    int left = 0, top = 0;
    if (std::sscanf(geometry(window).c_str(), "Window %*s Position: %d,%d", &left, &top) != 2) return {};
    return run("import -window root -crop 1x1+" + std::to_string(left + x) + "+" + std::to_string(top + y) +
               " -format '%[pixel:p{0,0}]' info:");
  }

  // Shows the panel with the hot key; answers its window, or empty when it did not come up.
  // The hot key is taken by a thread of its own some time after start, so the key is pressed
  // only once the program holds it, and only once: a second press would hide the panel.
  std::string show_panel(const std::string& main_window) {
    std::string panel;
    const auto mapped = [&] {
      for (const std::string& window : shown_windows()) {
        if (window != main_window) panel = window;
      }
      return !panel.empty();
    };
    if (!eventually([&] { return alt_space_taken(display_.name()); }, 180s)) {
      ADD_FAILURE() << "the program never took Alt+Space";
      return panel;
    }
    run("xdotool key alt+space");
    eventually(mapped, 60s);
    if (panel.empty()) {
      ADD_FAILURE() << "Alt+Space did not map the panel";
      return panel;
    }
    if (!eventually([&] { return painted(panel); }, 20s)) {
      ADD_FAILURE() << "the panel was mapped but never painted";
      return std::string();
    }
    return panel;
  }

  bool panel_shown(const std::string& panel) const {
    for (const std::string& window : shown_windows()) {
      if (window == panel) return true;
    }
    return false;
  }

  // The first row of the panel is drawn: its selection tint (blue well above red) at the row.
  bool first_row_painted(const std::string& panel) const {
    int r = 0, g = 0, b = 0;
    const std::string colour = pixel(panel, 53, 96);  // between the icon and the name, with or without margins
    return std::sscanf(colour.c_str(), "srgb(%d,%d,%d)", &r, &g, &b) == 3 && b > r + 25;
  }

  // True when the screen over `window` reads the same as at the last call: the compositing
  // manager has drawn the frames that were on their way.
  bool holds_still(const std::string& window) {
    int left = 0, top = 0, width = 0, height = 0;
    const std::string place = geometry(window);
    if (std::sscanf(place.c_str(), "Window %*s Position: %d,%d%*[^G]Geometry: %dx%d", &left, &top, &width, &height) != 4)
      return false;
    const std::string look = run("import -window root -crop " + std::to_string(width) + "x" + std::to_string(height) + "+" +
                                 std::to_string(left) + "+" + std::to_string(top) + " -format '%#' info:");
    const bool same = !look.empty() && look == last_look_;
    last_look_ = look;
    return same;
  }

  // Starts the program once its main window can be found: answers that window.
  std::string start_with_main_window() {
    start_program();
    return find_main_window();
  }

  // The program's main window once it can be found and has painted; empty when it never was. A
  // busy machine takes minutes to bring up GTK and the web view's processes. An XEmbed tray's
  // icon is a window of the program's class too, shown before or after the main window as the
  // machine's load has it; it is told by its name, the tooltip.
  std::string find_main_window() const {
    std::string main_window;
    eventually([&] {
      std::vector<std::string> shown = shown_windows();  // one listing: it may change between two
      std::erase_if(shown, [&](const std::string& id) { return is_tray_icon(id); });
      if (shown.size() == 1) main_window = shown.front();
      return !main_window.empty();
    }, 180s);
    if (!main_window.empty()) eventually([&] { return painted(main_window); }, 180s);
    return main_window;
  }

  // True once the window shows more than one colour: its page has painted.
  bool painted(const std::string& window) const {
    if (window.empty()) return false;
    const std::string colours = run("import -window " + window + " -format %k info:");
    return std::strtoul(colours.c_str(), nullptr, 10) > 1;
  }

  // True when the window's left edge, down to 320 px, shows the warning banner's background.
  bool shows_warning_banner(const std::string& window) const {
    int left = 0, top = 0;
    if (std::sscanf(geometry(window).c_str(), "Window %*s Position: %d,%d", &left, &top) != 2) return false;
    const std::string column = run("import -window root -crop 1x320+" + std::to_string(left + 4) + "+" +
                                   std::to_string(top) + " txt:-");
    return column.find("srgb(58,46,23)") != std::string::npos;
  }

  void screenshot(const std::string& name) const {
    run("import -window root " + (artifacts_ / name).string());
    EXPECT_TRUE(std::filesystem::exists(artifacts_ / name)) << name;
  }

  // A logout's pair of signals: the hang-up arrives while the exit sequence runs, and must not
  // cut it short.
  std::optional<int> stop_program() {
    kill(program_, SIGTERM);
    kill(program_, SIGHUP);
    const std::optional<int> status = ended_status(program_);
    ended_ = status.has_value();
    return status;
  }

  // Stops the program as a logout does; it ends by itself with status 0.
  void expect_clean_end() {
    const std::optional<int> status = stop_program();
    ASSERT_TRUE(status.has_value()) << "the program did not end after SIGTERM";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
  }

  std::string diagnostic_log() const { return read_text(std::filesystem::path(home_.path()) / ".local/share/Brambleway/Seekwell/updater.log"); }

  // Ctrl+Q pressed in `window` (focused first) ends the program by itself with status 0, through
  // the exit sequence.
  void expect_ctrl_q_quits(const std::string& window) {
    run("xdotool windowfocus --sync " + window);
    run("xdotool key ctrl+q");
    const std::optional<int> status = ended_status(program_, 30s);
    ended_ = status.has_value();
    ASSERT_TRUE(status.has_value()) << "Ctrl+Q did not end the program";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_NE(diagnostic_log().find("exit: saving index caches"), std::string::npos) << diagnostic_log();
  }

  VirtualDisplay display_;
  TempDir home_;
  std::filesystem::path runtime_;
  const std::filesystem::path stderr_ = std::filesystem::path(home_.path()) / "stderr.txt";
  const std::filesystem::path artifacts_ = DESKTOP_ARTIFACTS_DIR;
  pid_t program_ = -1;
  bool ended_ = false;
  std::string last_look_;  // holds_still's last look at the screen
};

TEST_F(DesktopWindow, HotKeyTogglesThePanelAndClosingOnlyHides) {
  const std::string main_window = start_with_main_window();
  ASSERT_FALSE(main_window.empty()) << "the main window never came up";
  EXPECT_NE(geometry(main_window).find("Geometry: 1480x940"), std::string::npos) << geometry(main_window);
  EXPECT_TRUE(painted(main_window)) << "the main page never painted";
  screenshot("main-window.png");

  const std::string panel = show_panel(main_window);
  ASSERT_FALSE(panel.empty()) << "Alt+Space did not show the panel";
  // 1920 x 1080 screen: centred across (1920 - 680) / 2, 16 % of 1080 down.
  const std::string placed = geometry(panel);
  EXPECT_NE(placed.find("Position: 620,172"), std::string::npos) << placed;
  EXPECT_NE(placed.find("Geometry: 680x460"), std::string::npos) << placed;
  screenshot("quick-search-panel.png");

  run("xdotool key alt+space");
  EXPECT_TRUE(eventually([&] { return shown_windows() == std::vector<std::string>{main_window}; }, 20s))
      << "Alt+Space again did not hide the panel";

  ASSERT_TRUE(request_close(display_.name(), std::stoul(main_window)));
  EXPECT_TRUE(eventually([&] { return shown_windows().empty(); }, 20s)) << "closing did not hide the main window";
  EXPECT_EQ(waitpid(program_, nullptr, WNOHANG), 0) << "closing the main window ended the program";

  // A second launch hands over and ends; the running program brings its main window back.
  const pid_t second = spawn({SEEKWELL_PROGRAM}, program_env());
  ASSERT_GT(second, 0);
  const std::optional<int> second_status = ended_status(second, 20s);
  ASSERT_TRUE(second_status.has_value()) << "the second launch did not end";
  EXPECT_TRUE(WIFEXITED(*second_status) && WEXITSTATUS(*second_status) == 0);
  EXPECT_TRUE(eventually([&] { return shown_windows() == std::vector<std::string>{main_window}; }, 20s))
      << "a second launch did not bring the main window back";

  expect_clean_end();
  std::ifstream log(std::filesystem::path(home_.path()) / ".local/share/Brambleway/Seekwell/updater.log");
  const std::string lines((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(lines.find("exit: saving index caches"), std::string::npos) << lines;
  EXPECT_NE(lines.find("ms; goodbye"), std::string::npos) << lines;
}

// Another keyboard starting to type (here the XTEST keyboard of xdotool, the first keys of this X
// server) makes the X server announce a new keymap, though every key stays where it was. The
// program keeps its grab of Alt+Space through it: a grab let go and taken again let a press in
// between reach the focused window instead, and the first Alt+Space of a session opened nothing.
// The panel coming up shows that the program has read the announcement, which came before the
// press.
TEST_F(DesktopWindow, AnotherKeyboardTypingLeavesTheHotKeyHeld) {
  const std::string main_window = start_with_main_window();
  ASSERT_FALSE(main_window.empty()) << "the main window never came up";
  ASSERT_TRUE(eventually([&] { return alt_space_taken(display_.name()); }, 180s)) << "the program never took Alt+Space";
  UngrabRecord ungrabs(display_.name());
  ASSERT_TRUE(ungrabs.recording()) << "the X server does not record requests (RECORD extension)";
  run("xdotool key shift");
  EXPECT_FALSE(show_panel(main_window).empty()) << "Alt+Space did not show the panel";
  EXPECT_EQ(ungrabs.stop(), 0) << "the program let go of a key grab";
  expect_clean_end();
}

// Another client (a window manager keeping Alt+Space for its window menu) holds the key: the
// main window says so, and the log has none of keybinder's per-attempt lines. (The tries' own
// schedule, and the banner going once the key is had, are tested with a clock the test holds:
// here the program's minute of tries may run out while a busy machine brings the window up.)
TEST_F(DesktopWindow, AHotKeyHeldElsewhereIsSaidInTheMainWindow) {
  AltSpaceGrab window_manager(display_.name());
  ASSERT_TRUE(window_manager.held()) << "the test could not hold Alt+Space";
  start_program_with_libraries_of(home_.path() + "/no-such-folder");
  const std::string main_window = find_main_window();
  ASSERT_FALSE(main_window.empty()) << "the main window never came up\n" << read_text(stderr_);
  const bool banner = eventually([&] { return shows_warning_banner(main_window); }, 60s);
  screenshot("hot-key-taken-banner.png");
  ASSERT_TRUE(banner) << "no banner about the key\n" << read_text(stderr_);
  EXPECT_FALSE(wrote("Binding '")) << read_text(stderr_);
  expect_clean_end();
}

// A keymap change moves Space onto a key with which another client has just grabbed Alt: the
// program's grab of the moved key is refused, so the key is lost. The main window says so, and
// the log has none of keybinder's lines. (The tries that take the key back, and the banner going
// then, are tested with a clock the test holds: here the program's minute of tries may run out
// while a busy machine paints the banner.)
TEST_F(DesktopWindow, AHotKeyLostToAKeymapChangeIsSaidInTheMainWindow) {
  start_program_with_libraries_of(home_.path() + "/no-such-folder");
  const std::string main_window = find_main_window();
  ASSERT_FALSE(main_window.empty()) << "the main window never came up\n" << read_text(stderr_);
  ASSERT_TRUE(eventually([&] { return alt_space_taken(display_.name()); }, 180s)) << "the program never took Alt+Space";
  const AltSpaceGrab other_client(display_.name(), AltSpaceGrab::Place::kSpaceMovedOntoIt);
  ASSERT_TRUE(other_client.held()) << "the test could not move Space onto a grab of its own";
  const bool banner = eventually([&] { return shows_warning_banner(main_window); }, 60s);
  screenshot("hot-key-lost-banner.png");
  ASSERT_TRUE(banner) << "no banner about the lost key\n" << read_text(stderr_);
  EXPECT_FALSE(wrote("Binding '")) << read_text(stderr_);
  expect_clean_end();
}

// An XEmbed system tray (trayer), where no indicator host runs: the icon is there, a middle click
// and a left click each toggle the panel, the right button opens the menu, and no GTK assertion
// is logged on the way.
TEST_F(DesktopWindow, OnAnXEmbedTrayTheIconsClicksToggleThePanel) {
  ASSERT_TRUE(on_path("trayer")) << "trayer is missing (package trayer)";
  const pid_t tray = spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
                            "--height", "40", "--transparent", "true", "--tint", "0x202020", "--alpha", "0"},
                           program_env());
  ASSERT_GT(tray, 0);
  struct EndTray {
    pid_t pid;
    ~EndTray() {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  } end_tray{tray};
  start_program_with_libraries_of(home_.path() + "/no-such-folder");
  const std::string main_window = find_main_window();
  ASSERT_FALSE(main_window.empty()) << "the main window never came up\n" << read_text(stderr_);
  std::string icon;
  // The icon's window carries the tooltip as its name (in _NET_WM_NAME, which xdotool's name
  // search does not read).
  ASSERT_TRUE(eventually([&] {
    std::istringstream ids(run("xdotool search --classname '^seekwell$'"));
    for (std::string id; ids >> id;) {
      if (is_tray_icon(id)) icon = id;
    }
    return !icon.empty();
  }, 60s)) << "no icon in the tray\n" << read_text(stderr_);
  const auto panel_shown = [&] {
    for (const std::string& window : shown_windows()) {
      if (window != main_window && window != icon) return true;
    }
    return false;
  };
  const auto click = [&](int button) {
    run("xdotool mousemove --window " + icon + " 16 16 click " + std::to_string(button));
  };
  screenshot("xembed-tray.png");
  click(2);
  EXPECT_TRUE(eventually(panel_shown, 20s)) << "a middle click did not show the panel";
  click(2);
  EXPECT_TRUE(eventually([&] { return !panel_shown(); }, 20s)) << "a middle click did not hide the panel";
  click(1);
  EXPECT_TRUE(eventually(panel_shown, 20s)) << "a left click did not show the panel";
  click(1);
  EXPECT_TRUE(eventually([&] { return !panel_shown(); }, 20s)) << "a left click did not hide the panel";
  click(3);
  EXPECT_TRUE(eventually([&] { return !run("xdotool search --onlyvisible --classname '^seekwell$' --name '^$'").empty() ||
                                      shown_windows().size() > 2; }, 20s))
      << "the right button opened no menu";
  screenshot("xembed-tray-menu.png");
  run("xdotool key Escape");
  EXPECT_FALSE(wrote("CRITICAL")) << read_text(stderr_);
  expect_clean_end();
}

// A desktop without a tray (stock GNOME has none) still has a way out: Ctrl+Q.
TEST_F(DesktopWindow, CtrlQInTheMainWindowQuits) {
  const std::string main_window = start_with_main_window();
  ASSERT_FALSE(main_window.empty()) << "the main window never came up";
  expect_ctrl_q_quits(main_window);
}

// The display going under the program ends it as a stop signal does: through the whole exit
// sequence, with status 0. The ways it goes: the X server stops (the session ends), another
// client kills the program's X client, another client destroys the main window.
enum class DisplayGoes { kServerStops, kClientKilled, kMainWindowDestroyed };

class DisplayGoing : public DesktopWindow, public testing::WithParamInterface<DisplayGoes> {};

std::string way_name(const testing::TestParamInfo<DisplayGoes>& way) {
  switch (way.param) {
    case DisplayGoes::kServerStops: return "ServerStops";
    case DisplayGoes::kClientKilled: return "ClientKilled";
    case DisplayGoes::kMainWindowDestroyed: return "MainWindowDestroyed";
  }
  return "";
}

TEST_P(DisplayGoing, EndsTheRunThroughItsExitSequence) {
  const std::string main_window = start_with_main_window();
  ASSERT_FALSE(main_window.empty()) << "the main window never came up";
  switch (GetParam()) {
    case DisplayGoes::kServerStops: display_.stop(); break;
    case DisplayGoes::kClientKilled: run("xdotool windowkill " + main_window); break;
    case DisplayGoes::kMainWindowDestroyed: run("xdotool windowclose " + main_window); break;
  }
  const std::optional<int> status = ended_status(program_, 60s);
  ended_ = status.has_value();
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  ASSERT_TRUE(WIFEXITED(*status)) << *status;
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  const std::string log = diagnostic_log();
  EXPECT_NE(log.find("exit: saving index caches"), std::string::npos) << log;
  EXPECT_NE(log.find("ms; goodbye"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Ways, DisplayGoing,
                         testing::Values(DisplayGoes::kServerStops, DisplayGoes::kClientKilled,
                                         DisplayGoes::kMainWindowDestroyed),
                         way_name);

TEST_F(DesktopWindow, CtrlQInThePanelQuits) {
  const std::string main_window = start_with_main_window();
  ASSERT_FALSE(main_window.empty()) << "the main window never came up";
  const std::string panel = show_panel(main_window);
  ASSERT_FALSE(panel.empty()) << "Alt+Space did not show the panel";
  expect_ctrl_q_quits(panel);
}

// Without a compositing manager (plain Xvfb) the panel fills its window on a dark ground.
TEST_F(DesktopWindow, QuickSearchPanelRowsKeysAndFocus) {
  const std::string main_window = start_with_main_window();
  ASSERT_FALSE(main_window.empty()) << "the main window never came up";

  std::string panel = show_panel(main_window);
  ASSERT_FALSE(panel.empty()) << "Alt+Space did not show the panel";
  EXPECT_FALSE(first_row_painted(panel));
  run("xdotool type --delay 50 panel-probe");
  ASSERT_TRUE(eventually([&] { return first_row_painted(panel); }, 20s)) << "no rows after typing";
  screenshot("quick-search-panel-results-opaque.png");
  run("xdotool key Escape");
  EXPECT_TRUE(eventually([&] { return !panel_shown(panel); }, 20s)) << "Escape did not hide the panel";

  // Each showing starts empty; Enter opens the chosen row and hides the panel.
  panel = show_panel(main_window);
  ASSERT_FALSE(panel.empty());
  EXPECT_TRUE(eventually([&] { return !first_row_painted(panel); }, 20s)) << "the rows of the last showing stayed";
  run("xdotool type --delay 50 panel-probe-two");
  ASSERT_TRUE(eventually([&] { return first_row_painted(panel); }, 20s));
  run("xdotool key Down Return");
  EXPECT_TRUE(eventually([&] { return !panel_shown(panel); }, 20s)) << "Enter did not hide the panel";

  // A loss of focus well after the showing hides the panel. The page notes the time of the
  // showing before it clears the rows of the last one, so once they are gone, 400 ms more on the
  // system's clock (the page's too) are past the grace of a showing, however busy the machine.
  panel = show_panel(main_window);
  ASSERT_FALSE(panel.empty());
  ASSERT_TRUE(eventually([&] { return !first_row_painted(panel); }, 20s)) << "the page did not hear of the showing";
  std::this_thread::sleep_for(400ms);
  EXPECT_TRUE(panel_shown(panel)) << "the panel went away by itself";
  run("xdotool windowfocus " + main_window);
  EXPECT_TRUE(eventually([&] { return !panel_shown(panel); }, 20s)) << "losing the focus did not hide the panel";
}

// With a compositing manager the panel is a rounded card in a transparent window.
TEST_F(DesktopWindow, QuickSearchPanelOverACompositingManager) {
  const pid_t compositor = spawn({"xcompmgr"}, {"DISPLAY=" + display_.name(), "PATH=" + std::string(std::getenv("PATH"))});
  ASSERT_GT(compositor, 0);
  ASSERT_TRUE(eventually([&] { return compositing_manager_runs(display_.name()); })) << "xcompmgr did not start";
  const std::string main_window = start_with_main_window();
  ASSERT_FALSE(main_window.empty()) << "the main window never came up";
  const std::string panel = show_panel(main_window);
  ASSERT_FALSE(panel.empty()) << "Alt+Space did not show the panel";
  run("xdotool type --delay 50 panel-probe");
  EXPECT_TRUE(eventually([&] { return first_row_painted(panel); }, 20s)) << "no rows after typing";
  EXPECT_TRUE(eventually([&] { return holds_still(panel); }, 20s)) << "the panel never held still";
  screenshot("quick-search-panel-results-composited.png");
  kill(compositor, SIGTERM);
  waitpid(compositor, nullptr, 0);
}

// A file that another user may read: it grants others reading, and every folder on its way down
// from HOME lets them through.
bool others_may_read(const std::filesystem::path& file, const std::filesystem::path& home) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || (info.st_mode & S_IROTH) == 0) return false;
  for (std::filesystem::path dir = file.parent_path(); dir != home.parent_path(); dir = dir.parent_path()) {
    if (::stat(dir.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return false;
  }
  return true;
}

// The files under `home` that hold a page address or a page's script with a secret in it.
std::vector<std::filesystem::path> files_with_a_secret(const std::filesystem::path& home) {
  const std::regex secret("(\\?s=|SECRET = ')[0-9a-f]{64}");
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    if (std::regex_search(read_text(entry.path()), secret)) found.push_back(entry.path());
  }
  return found;
}

// The processes that run with `home` as their HOME: the program and the web engine's processes,
// which it starts and which may outlive it for a moment.
std::vector<pid_t> processes_of(const std::filesystem::path& home) {
  const std::string entry = "HOME=" + home.string();
  std::vector<pid_t> found;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::istringstream environment(read_text(it->path() / "environ"));
    for (std::string variable; std::getline(environment, variable, '\0');) {
      if (variable == entry) found.push_back(std::stoi(name));
    }
  }
  return found;
}

// True once the web engine has made its stores for this run in both of its folders (the files
// other than `made_by_the_test`): it has started and opened what it keeps for the pages.
bool engine_stores_made(const std::filesystem::path& home, const std::filesystem::path& made_by_the_test) {
  for (const char* folder : {".cache/seekwell", ".local/share/seekwell"}) {
    std::error_code error;
    bool any = false;
    for (std::filesystem::recursive_directory_iterator it(home / folder, error), end; !error && it != end; it.increment(error)) {
      any = any || (it->is_regular_file() && it->path() != made_by_the_test);
    }
    if (!any) return false;
  }
  return true;
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// With a home that others may enter, as many systems make it: the web engine keeps no page with
// its address in a file another user can read, its folders and the program's own are closed to
// others, and what an earlier run left open in them is closed at start.
TEST_F(DesktopWindow, TheSecretReachesNoFileOthersCanRead) {
  const std::filesystem::path home = home_.path();
  std::filesystem::permissions(home, std::filesystem::perms(0755));
  const std::filesystem::path stale_record = home / ".cache/seekwell/WebKitCache/Version 17/Records/old/Resource/0";
  const std::filesystem::path stale_settings = home / ".local/share/Brambleway/Seekwell/settings.json";
  std::filesystem::create_directories(stale_record.parent_path());
  std::ofstream(stale_record) << "http://127.0.0.1:61000/index.html?s=" << std::string(64, 'a');
  std::filesystem::create_directories(stale_settings.parent_path());
  std::ofstream(stale_settings) << "{}";
  for (std::filesystem::path dir = stale_record.parent_path(); dir != home; dir = dir.parent_path())
    std::filesystem::permissions(dir, std::filesystem::perms(0755));
  for (std::filesystem::path dir = stale_settings.parent_path(); dir != home; dir = dir.parent_path())
    std::filesystem::permissions(dir, std::filesystem::perms(0755));
  std::filesystem::permissions(stale_record, std::filesystem::perms(0644));
  std::filesystem::permissions(stale_settings, std::filesystem::perms(0644));

  const std::string main_window = start_with_main_window();
  ASSERT_FALSE(main_window.empty()) << "the main window never came up";
  EXPECT_FALSE(show_panel(main_window).empty()) << "Alt+Space did not show the panel";
  // Both pages have loaded and painted; the engine's stores are there.
  EXPECT_TRUE(eventually([&] { return engine_stores_made(home, stale_record); })) << "the web engine made no stores";
  expect_clean_end();
  // What the engine writes after a load it writes from its own processes, which end after the
  // program: once none of this run is left, every file the run will write is on disk.
  EXPECT_TRUE(eventually([&] { return processes_of(home).empty(); })) << "the web engine's processes did not end";

  for (const std::filesystem::path& file : files_with_a_secret(home)) {
    EXPECT_FALSE(others_may_read(file, home)) << file << " holds a secret, open to others";
  }
  for (const char* folder : {".cache/seekwell", ".local/share/seekwell", ".local/share/Brambleway",
                             ".local/share/Brambleway/Seekwell"}) {
    EXPECT_EQ(mode_of(home / folder), 0700u) << folder;
  }
  EXPECT_EQ(mode_of(stale_record), 0600u);
  EXPECT_EQ(mode_of(stale_record.parent_path()), 0700u);
  EXPECT_EQ(mode_of(stale_settings), 0600u);
}

TEST_F(DesktopWindow, WithoutGtkTheRunGoesOnWithoutADisplay) {
  start_program_with_libraries_of(WITHOUT_GTK_DIR);
  // The pages are served as in a run without a display, their address in the runtime folder.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(runtime_ / "seekwell/url"); })) << read_text(stderr_);
  EXPECT_TRUE(wrote("GTK cannot be loaded, so the run goes on without a display: " WITHOUT_GTK_DIR
                    "/libgtk-3.so.0: undefined symbol: gtk_"))
      << read_text(stderr_);
  EXPECT_TRUE(shown_windows().empty());
  expect_clean_end();
}

TEST_F(DesktopWindow, WithoutKeybinderAndTheIndicatorTheWindowsComeUpAlone) {
  start_program_with_libraries_of(WITHOUT_EXTRAS_DIR);
  ASSERT_FALSE(find_main_window().empty()) << "the main window never came up\n" << read_text(stderr_);
  EXPECT_TRUE(eventually([&] {
    return wrote("could not register global shortcut: the global shortcut library cannot be loaded (" WITHOUT_EXTRAS_DIR
                 "/libkeybinder-3.0.so.0: undefined symbol: keybinder_") &&
           wrote("no tray icon: " WITHOUT_EXTRAS_DIR "/libayatana-appindicator3.so.1: undefined symbol: app_indicator_");
  })) << read_text(stderr_);
  expect_clean_end();
}

}  // namespace
