// The small questions the pages ask about the machine: which folders cannot be listed now (their
// probe for cloud-provider folders), the Full Disk Access grant, and the platform record on
// which they switch wording and code paths.
//
// Linux has no Full Disk Access grant: the program reads what its user may read, so the grant
// always counts as held and there is no settings page to open. None of these keeps state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/reply/answer.h"

namespace platform {

struct PlatformInfo {
  std::string_view sep;
  std::string_view os;
  std::string_view version;  // the program's own, as the start-up log line names it
};

void append_json(std::string& out, const PlatformInfo& info);

// {"sep":"/","os":"linux","version":<the build's version>}
PlatformInfo platform_info();

// The roots that cannot be opened as folders for listing (missing, not a folder, no permission,
// a failing file system), in their order, repeats kept. Nothing is read from the others.
std::vector<std::string> cloud_offline(const std::vector<std::string>& roots);

// Always true (see above).
bool full_disk_access();

// Always fails, naming the reason.
reply::Answer open_fda_settings();

}  // namespace platform
