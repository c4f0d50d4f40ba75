/*
 * Fixed answers for commands that only have meaning on Windows.
 */
#include "features/platform/platform_commands.h"

namespace platform {

reply::Answer is_elevated() { return reply::Answer::of(true); }

reply::Answer helper_running() { return reply::Answer::of(false); }

reply::Answer relaunch_elevated() {
  return reply::Answer::failure("elevation is a Windows concept — macOS uses Full Disk Access instead");
}

reply::Answer helper_install() { return reply::Answer::failure("the helper service is Windows-only"); }

reply::Answer scan_drive(const std::string& drive) {
  // A drive "D" gives "drive-letter scans (D:) only exist on Windows".
  return reply::Answer::failure("drive-letter scans (" + drive + ":) only exist on Windows");
}

}  // namespace platform
