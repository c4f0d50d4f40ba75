// The commands that exist for the Windows edition of the same pages and answer fixed texts
// here: elevation, the helper service, and drive-letter scans. None reads or changes anything.
#pragma once

#include <string>

#include "app/reply/answer.h"

namespace platform {

reply::Answer is_elevated();        // true
reply::Answer helper_running();     // false
reply::Answer relaunch_elevated();  // always fails
reply::Answer helper_install();     // always fails

// Always fails, naming the one character the page sent as the drive letter.
reply::Answer scan_drive(const std::string& drive);

}  // namespace platform
