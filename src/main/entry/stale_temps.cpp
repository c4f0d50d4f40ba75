/*
 * Builds the list of files the program rewrites whole, from the settings, application, runtime and
 * autostart folders. It hands each of them to platform::remove_stale_replacements together with
 * the time taken at static initialisation, so that only leftovers from before this process are
 * removed.
 */
#include "main/entry/stale_temps.h"

#include <time.h>

#include <string>

#include "features/login_item/autostart.h"
#include "main/setup/setup_step.h"
#include "base/settings.h"
#include "shell/page_address.h"
#include "shell/tray/indicator_tray.h"

namespace entry {

namespace {

namespace fs = std::filesystem;

// When this process started, on the clock that stamps file times; taken at static
// initialisation, before this process can have written anything.
timespec coarse_now() {
  // Zero-initialised, so a clock that cannot be read leaves the epoch as the start time.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}
const timespec kProcessStart = coarse_now();

}  // namespace

std::vector<fs::path> replaced_files(const platform::EnvLookup& env) {
  // Each group is added only when its folder is known; with no folders at all the list is empty
  // and the sweep does nothing.
  std::vector<fs::path> files;
  if (const std::optional<fs::path> settings_file = settings::file()) files.push_back(*settings_file);
  if (const std::optional<fs::path> folder = platform::app_folder()) {
    files.push_back(*folder / "indexes" / "events.hwm");
    files.push_back(*folder / std::string(setup::kFirstRunMarker));
  }
  if (const std::optional<fs::path> runtime = shell::page_address_dir(env, platform::app_folder())) {
    files.push_back(*runtime / "url");
    files.push_back(*runtime / (std::string(tray::kIconName) + ".png"));
  }
  if (const std::optional<fs::path> autostart = login_item::autostart_dir(env))
    files.push_back(*autostart / std::string(login_item::kEntryName));
  return files;
}

void remove_stale_temp_files(const platform::EnvLookup& env) {
  // Each file is swept on its own, in the order replaced_files gives.
  for (const fs::path& file : replaced_files(env)) platform::remove_stale_replacements(file, kProcessStart);
}

}  // namespace entry
