// The subfolders of one folder of one index, for the search tab's folder filter tree.
//
// Every live folder whose parent is the folder, whatever its size and whatever else the folder
// holds: the tree hides folders from search results, so a small folder beside hundreds of large
// files must be there to be hidden (the Disk Space listing answers only the largest entries of
// any kind). Folders the exclude list hides are listed too, so that they can be shown again.
// Order: the lower-case name (text::lower, as the index keeps it), then the name's bytes, so that
// "Music" and "music" come one after the other in a stable order. At most kMaxSubfolders are
// answered, the first in that order; `total` counts them all, and `truncated` says some are left
// out, so that the tree can say how many.
//
// Holds `indexes` (shared) for the pass and the names. Error: "volume not scanned".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/reply/answer.h"
#include "app/state/app_state.h"

namespace space {

inline constexpr size_t kMaxSubfolders = 5000;

struct Subfolder {
  uint64_t frn = 0;
  std::string name;
};

struct Subfolders {
  uint32_t vol = 0;
  uint64_t frn = 0;
  uint64_t total = 0;
  std::vector<Subfolder> folders;
  bool truncated = false;
};

void append_json(std::string& out, const Subfolder& folder);
void append_json(std::string& out, const Subfolders& subfolders);

// `frn` absent: the location's root.
reply::Answer list_subfolders(state::AppState& state, uint32_t vol, std::optional<uint64_t> frn);

}  // namespace space
