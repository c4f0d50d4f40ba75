// The setup step: what the application does once per process on the main thread, right after
// the shell has made its windows "main" and "spotlight".
//
// In this order: start the cache-restore thread and the hot-key registration thread, remove the
// autostart entry an older release left under the product's name, register the login item on
// the first run (marker ".autostart-init-v2" in the application folder), have an item that is on
// start this program when it runs installed (so the item never stays with a build folder's
// program that happened to run first), build the tray icon, then hide the main window when an
// argument is exactly "--hidden", else show and focus it.
//
// Every file and login-item operation is best effort: errors are ignored, nothing is logged or
// shown. The only failure is the tray backend's; the caller ends the application with
// "Failed to setup app: " followed by the error.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "features/login_item/login_item.h"
#include "base/own_program.h"
#include "base/platform.h"
#include "app/tray/tray.h"
#include "features/tray/tray_menu.h"

namespace setup {

inline constexpr std::string_view kFailurePrefix = "Failed to setup app: ";
inline constexpr std::string_view kFirstRunMarker = ".autostart-init-v2";
inline constexpr std::string_view kHiddenArg = "--hidden";

// The main window as the setup step sees it; every call on the main thread.
struct MainWindow {
  std::function<bool()> exists;  // the window "main" was made
  std::function<void()> hide;
  std::function<void()> show_and_focus;  // show, then give it the keyboard focus
};

// The file operations of the first-run step and the legacy-entry step; the real ones by default.
struct SetupFiles {
  std::function<bool(const std::filesystem::path&)> exists;
  std::function<void(const std::filesystem::path&)> make_dirs;
  std::function<void(const std::filesystem::path&, std::string_view)> write;
  std::function<void(const std::filesystem::path&)> remove;
};
SetupFiles real_files();

struct SetupDeps {
  std::vector<std::string> args;  // the command line, program path included
  MainWindow main_window;
  // toggle_spotlight, show_main, quit and the login-item lookup, shared with the tray handlers.
  tray::TrayActions actions;
  std::function<void()> start_restore;          // scan::restore_caches_thread(app)
  std::function<void()> start_shortcut_thread;  // the detached hot-key registration thread
  tray::TrayBackend* tray_backend = nullptr;    // null: no tray (no display)
  platform::EnvLookup env = [](const char* name) { return std::getenv(name); };  // for autostart
  std::function<std::optional<std::filesystem::path>()> app_folder = [] { return platform::app_folder(); };
  std::function<bool()> runs_installed = [] {
    const std::optional<std::string> program = platform::own_program();
    return program && platform::runs_installed(*program);
  };
  SetupFiles files = real_files();
};

struct SetupOutcome {
  std::optional<std::string> error;      // the tray backend's error; the steps after it did not run
  std::unique_ptr<tray::TrayIcon> tray;  // keep until the process ends (null without a backend)
};

SetupOutcome setup_hook(const SetupDeps& deps);

// True when some argument, argument 0 included, is exactly "--hidden".
bool started_hidden(std::span<const std::string> args);

}  // namespace setup
