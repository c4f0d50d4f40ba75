/*
 * Runs the setup steps through SetupDeps, so that every effect can be replaced: files through
 * SetupFiles, the login item through the actions' login service, and the window through
 * MainWindow. The restore and hot-key threads start first, so they run while the remaining steps
 * do. A tray failure returns at once with the error and leaves the main window as it was.
 */
#include "main/setup/setup_step.h"

#include <algorithm>
#include <system_error>

#include "main/setup/legacy_entry.h"

namespace setup {

namespace {

void remove_legacy_entry(const SetupDeps& deps) {
  const std::optional<std::filesystem::path> legacy = legacy_entry_path(deps.env);
  // Existence is checked first, so a missing entry costs no remove call; any error from the
  // removal is ignored.
  if (legacy && deps.files.exists(*legacy)) deps.files.remove(*legacy);
}

// The marker makes the registration a first-run action; a marker that could not be written
// leaves it for the next start.
void register_on_first_run(const SetupDeps& deps) {
  const std::optional<std::filesystem::path> folder = deps.app_folder();
  if (!folder) return;
  const std::filesystem::path marker = *folder / kFirstRunMarker;
  if (deps.files.exists(marker)) return;
  // The marker is written before the item is set, so a start that is killed between the two does
  // not register the item again.
  deps.files.make_dirs(*folder);
  deps.files.write(marker, "1");
  login_item::set(true, deps.actions.login_service);
}

void show_or_hide_main(const SetupDeps& deps) {
  // Without a main window, it is neither hidden nor shown.
  if (!deps.main_window.exists()) return;
  if (started_hidden(deps.args))
    deps.main_window.hide();
  else
    deps.main_window.show_and_focus();
}

}  // namespace

SetupFiles real_files() {
  return SetupFiles{
      .exists =
          [](const std::filesystem::path& path) {
            // With the error_code overload, a path that cannot be examined counts as absent
            // instead of throwing.
            std::error_code ignored;
            return std::filesystem::exists(path, ignored);
          },
      .make_dirs = [](const std::filesystem::path& dir) { platform::make_private_dirs(dir); },
      .write = [](const std::filesystem::path& file,
                  std::string_view contents) { platform::replace_file(file, contents); },
      .remove =
          [](const std::filesystem::path& path) {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
          },
  };
}

bool started_hidden(std::span<const std::string> args) {
  // Whole arguments are matched exactly, so "--hidden=1" does not count.
  return std::ranges::find(args, kHiddenArg) != args.end();
}

SetupOutcome setup_hook(const SetupDeps& deps) {
  deps.start_restore();
  deps.start_shortcut_thread();
  remove_legacy_entry(deps);
  register_on_first_run(deps);
  // This runs after the first-run registration, so an item that was just turned on is also pointed
  // at this program.
  if (deps.runs_installed()) login_item::follow_program(deps.actions.login_service);
  // Read after both steps that may change it, so the tray is built with the state those steps
  // left.
  const bool login_enabled = login_item::is_enabled(deps.actions.login_service);
  SetupOutcome outcome;
  // Without a backend, the tray stays null and the window step still runs.
  if (deps.tray_backend != nullptr) {
    std::string error;
    outcome.tray = tray::build_tray(*deps.tray_backend, deps.actions, login_enabled, error);
    if (!outcome.tray) {
      outcome.error = error;
      return outcome;
    }
  }
  show_or_hide_main(deps);
  return outcome;
}

}  // namespace setup
