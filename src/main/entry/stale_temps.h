// The temporary files that a killed run left behind, removed at start.
//
// Every file the program rewrites whole goes through platform::replace_file: a temporary file
// beside it, then a rename. A process killed between the two (kill -9, a power cut) leaves the
// temporary file for good. The sweep removes, for each of those files, its own temporary names
// in its own folder and nothing else.
//
// Why none of them is being written by a live process when the sweep runs: it runs once this
// process holds the single-instance lock, which an ending instance keeps until it is gone, so no
// other instance of this user runs; and it removes only files last changed before this process
// started, so a console mode writing beside it is left alone.
#pragma once

#include <filesystem>
#include <vector>

#include "base/platform.h"

namespace entry {

// The files the program replaces whole: the settings, the event-id high-water mark and the
// first-run marker in the application folder; the page address and the tray icon in the private
// runtime folder; the login item's autostart entry. Only those whose place is known.
std::vector<std::filesystem::path> replaced_files(const platform::EnvLookup& env);

// Removes the stale temporary files of replaced_files(env).
void remove_stale_temp_files(const platform::EnvLookup& env);

}  // namespace entry
