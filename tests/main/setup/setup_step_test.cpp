/*
 * Drives setup::setup_hook through World, a fake whose callbacks record each call the step makes
 * as a log line, in order. deps() builds SetupDeps from the World's fields: the files set, the env
 * map, login registration, the tray error and the main window's presence. Tests set those fields,
 * run the hook and compare the log and the files afterwards. They cover the order of the first-run
 * steps and the marker file that limits login registration, as well as the installed case, a
 * missing home, the legacy autostart entry, the --hidden flag, and a tray that fails or is absent.
 */
#include "main/setup/setup_step.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One record of everything the step does, in the order it does it.
struct World {
  std::vector<std::string> log;
  std::set<fs::path> files;
  // When set, each write is still logged but its file never appears, as if the write did not
  // stick.
  bool writes_fail = false;
  bool login_registered = false;
  bool installed = false;
  bool main_exists = true;
  // Only HOME is set by default, so any variable a test does not add is reported as unset (null).
  std::map<std::string, std::string> env{{"HOME", "/home/u"}};
  std::optional<fs::path> app_folder = fs::path("/home/u/.local/share/Brambleway/Seekwell");
  std::string tray_error;

  // Logs every call. is_enabled reports login_registered and set stores into it, so a later read
  // sees an earlier set.
  struct Login final : login_item::Service {
    explicit Login(World& world) : world(world) {}
    bool is_enabled() override {
      world.log.push_back("login.is_enabled");
      return world.login_registered;
    }
    void set(bool on) override {
      world.log.push_back(on ? "login.set(true)" : "login.set(false)");
      world.login_registered = on;
    }
    void follow_program() override { world.log.push_back("login.follow_program"); }
    World& world;
  };

  struct Icon final : tray::TrayIcon {
    bool set_checked(std::string_view, bool) override { return true; }
    bool set_label(std::string_view, std::string_view) override { return true; }
  };

  struct Backend final : tray::TrayBackend {
    explicit Backend(World& world) : world(world) {}
    std::unique_ptr<tray::TrayIcon> create(const tray::TraySpec& spec, tray::TrayHandlers,
                                           std::string& error) override {
      // The fourth menu entry's checked flag is logged as the login mark. In the first run,
      // set(true) comes before is_enabled, so the mark is on.
      world.log.push_back(std::string("tray(login mark ") + (spec.menu[3].checked ? "on)" : "off)"));
      // A non-empty tray_error makes create fail with that text and return no icon.
      if (!world.tray_error.empty()) {
        error = world.tray_error;
        return nullptr;
      }
      return std::make_unique<Icon>();
    }
    World& world;
  };
  Backend backend{*this};

  setup::SetupDeps deps(std::vector<std::string> args = {"/usr/bin/seekwell"}, bool with_tray = true) {
    // Builds a callback that appends a fixed label, so each dependency shows up by name in the
    // log.
    auto note = [this](std::string what) { return [this, what] { log.push_back(what); }; };
    setup::SetupDeps d;
    d.args = std::move(args);
    d.main_window = {[this] { return main_exists; }, note("main.hide"), note("main.show_and_focus")};
    d.actions = {note("toggle"), note("show_main"), note("quit"),
                 [this] { return std::make_unique<Login>(*this); }};
    d.start_restore = note("start_restore");
    d.start_shortcut_thread = note("start_shortcut_thread");
    // With with_tray false the backend is null, which means no tray is made at all.
    d.tray_backend = with_tray ? &backend : nullptr;
    d.env = [this](const char* name) -> const char* {
      const auto it = env.find(name);
      return it == env.end() ? nullptr : it->second.c_str();
    };
    d.app_folder = [this] { return app_folder; };
    d.runs_installed = [this] { return installed; };
    // The file system is the in-memory set. make_dirs only logs, and remove both logs and erases.
    d.files = {
        .exists = [this](const fs::path& p) { return files.contains(p); },
        .make_dirs = [this](const fs::path& p) { log.push_back("make_dirs " + p.string()); },
        .write =
            [this](const fs::path& p, std::string_view contents) {
              log.push_back("write " + p.filename().string() + " " + std::string(contents));
              if (!writes_fail) files.insert(p);
            },
        .remove =
            [this](const fs::path& p) {
              log.push_back("remove " + p.string());
              files.erase(p);
            },
    };
    return d;
  }
};

const fs::path kMarker = "/home/u/.local/share/Brambleway/Seekwell/.autostart-init-v2";

// The expected order is: restore and the shortcut thread start first, then the legacy autostart
// entry is removed, then the folder is made and the marker is written with "1". After that login
// is registered, its state is read back for the tray's mark, and the main window is shown last.
TEST(SetupStep, FirstRunInOrder) {
  World world;
  world.files.insert("/home/u/.config/autostart/Seekwell.desktop");
  const setup::SetupOutcome outcome = setup::setup_hook(world.deps());
  EXPECT_FALSE(outcome.error);
  EXPECT_NE(outcome.tray, nullptr);
  const std::vector<std::string> expected = {
      "start_restore",
      "start_shortcut_thread",
      "remove /home/u/.config/autostart/Seekwell.desktop",
      "make_dirs /home/u/.local/share/Brambleway/Seekwell",
      "write .autostart-init-v2 1",
      "login.set(true)",
      "login.is_enabled",
      "tray(login mark on)",
      "main.show_and_focus",
  };
  EXPECT_EQ(world.log, expected);
  EXPECT_TRUE(world.files.contains(kMarker));
}

struct MarkerCase {
  const char* name;
  bool has_folder;
  bool marker_present;
  bool writes_fail;
  bool registers;
  bool marker_after;
};

// Each case runs once, then again with the same deps and login unregistered, standing in for a
// restart on the same machine. The second start registers only when the case registers and the
// marker did not stick. For example, "marker not writable" registers both times, while "first run"
// registers only on the first start.
TEST(SetupStep, FirstRunMarker) {
  const MarkerCase cases[] = {
      {"first run", true, false, false, true, true},
      {"marker present, login off: no registration", true, true, false, false, true},
      {"marker not writable: registers, and again next start", true, false, true, true, false},
      {"no application folder", false, false, false, false, false},
  };
  for (const MarkerCase& c : cases) {
    for (int start = 0; start < 2; ++start) {
      World world;
      if (!c.has_folder) world.app_folder.reset();
      if (c.marker_present) world.files.insert(kMarker);
      world.writes_fail = c.writes_fail;
      world.login_registered = false;
      setup::SetupDeps deps = world.deps();
      setup::setup_hook(deps);
      if (start == 1) {  // the same machine starting again
        world.log.clear();
        world.login_registered = false;
        setup::setup_hook(deps);
      }
      const bool registered =
          std::find(world.log.begin(), world.log.end(), "login.set(true)") != world.log.end();
      const bool registers = start == 0 ? c.registers : c.registers && !c.marker_after;
      EXPECT_EQ(registered, registers) << c.name << " start " << start;
      EXPECT_EQ(world.files.contains(kMarker), c.marker_after) << c.name;
    }
  }
}

// A present marker means there is no registration. An installed program adds follow_program right
// after the shortcut thread starts and before login is read.
TEST(SetupStep, AnInstalledProgramTakesOverTheLoginItem) {
  for (const bool installed : {false, true}) {
    World world;
    world.files.insert(kMarker);
    world.installed = installed;
    setup::setup_hook(world.deps());
    std::vector<std::string> expected = {"start_restore", "start_shortcut_thread", "login.is_enabled",
                                         "tray(login mark off)", "main.show_and_focus"};
    if (installed) expected.insert(expected.begin() + 2, "login.follow_program");
    EXPECT_EQ(world.log, expected) << installed;
  }
}

// Without HOME or an application folder there is no remove, make_dirs or write, and the other
// steps keep their order.
TEST(SetupStep, NoHomeSkipsTheFileStepsOnly) {
  World world;
  world.env.clear();
  world.app_folder.reset();
  setup::setup_hook(world.deps());
  const std::vector<std::string> expected = {"start_restore", "start_shortcut_thread", "login.is_enabled",
                                             "tray(login mark off)", "main.show_and_focus"};
  EXPECT_EQ(world.log, expected);
}

TEST(SetupStep, LegacyEntryFollowsTheConfigHome) {
  World world;
  world.env["XDG_CONFIG_HOME"] = "/cfg";
  world.files = {kMarker, "/cfg/autostart/Seekwell.desktop", "/home/u/.config/autostart/Seekwell.desktop"};
  setup::setup_hook(world.deps());
  // The third log entry comes right after the two starts. The entry under XDG_CONFIG_HOME is
  // removed, and the one under HOME/.config is left alone.
  EXPECT_EQ(world.log[2], "remove /cfg/autostart/Seekwell.desktop");
  EXPECT_TRUE(world.files.contains("/home/u/.config/autostart/Seekwell.desktop"));
}

// Only an exact "--hidden" counts, at any position including the first. A different case, a suffix
// or a leading space does not count, and an empty list is not hidden.
TEST(SetupStep, HiddenAnywhereInTheArguments) {
  const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
      {{"/usr/bin/seekwell"}, false},
      {{"/usr/bin/seekwell", "--hidden"}, true},
      {{"/usr/bin/seekwell", "--x", "--hidden", "y"}, true},
      {{"--hidden"}, true},
      {{"/usr/bin/seekwell", "--Hidden"}, false},
      {{"/usr/bin/seekwell", "--hidden=1"}, false},
      {{"/usr/bin/seekwell", " --hidden"}, false},
      {{}, false},
  };
  for (const auto& [args, hidden] : cases) {
    EXPECT_EQ(setup::started_hidden(args), hidden) << testing::PrintToString(args);
    World world;
    world.files.insert(kMarker);
    setup::setup_hook(world.deps(args));
    EXPECT_EQ(world.log.back(), hidden ? "main.hide" : "main.show_and_focus") << testing::PrintToString(args);
  }
}

// A tray failure returns its message with no tray, and the step stops before the main window is
// touched.
TEST(SetupStep, TrayFailureEndsTheStep) {
  World world;
  world.files.insert(kMarker);
  world.tray_error = "menu item";
  const setup::SetupOutcome outcome = setup::setup_hook(world.deps());
  EXPECT_EQ(outcome.error, "menu item");
  EXPECT_EQ(outcome.tray, nullptr);
  EXPECT_EQ(world.log.back(), "tray(login mark off)");  // the main window was left alone
}

// With no backend there is no tray and no error, and the window is still shown. With no main
// window, neither hide nor show runs, so the tray is the last step logged.
TEST(SetupStep, WithoutTrayOrMainWindow) {
  World world;
  world.files.insert(kMarker);
  const setup::SetupOutcome no_tray = setup::setup_hook(world.deps({"sw"}, false));
  EXPECT_FALSE(no_tray.error);
  EXPECT_EQ(no_tray.tray, nullptr);
  EXPECT_EQ(world.log.back(), "main.show_and_focus");

  world.log.clear();
  world.main_exists = false;
  const setup::SetupOutcome no_main = setup::setup_hook(world.deps());
  EXPECT_FALSE(no_main.error);
  EXPECT_NE(no_main.tray, nullptr);
  EXPECT_EQ(world.log.back(), "tray(login mark off)");
}

}  // namespace
