// `locate_path`: the volume id and frn of the folder that a typed path names, so that the
// disk-space views can open it.
//
// The key is the text without white space at its ends and without separators ("/" or "\") at
// its end. The index is the one with the longest root that holds the key: the root equals the
// key's leading bytes with ASCII case ignored, and ends there with a separator or at a
// separator of the key. Linux names are case-sensitive, so among roots of that length one that
// equals those bytes exactly wins over one that matches only with case folded; otherwise the
// first in volume order is kept. A key that names the root itself answers [vol, null]; any other
// is resolved inside the index (exact names first, folded ones as a fallback). All comparisons
// are on bytes, so a key whose byte at a root's length falls inside a character never matches
// that root. `indexes` is held from choosing the index to resolving the path, so it cannot
// change between them; no other lock is taken.
#pragma once

#include <string_view>

#include "app/reply/answer.h"
#include "app/state/app_state.h"

namespace platform {

// [vol, frn] or [vol, null]; "enter a folder path", "that path isn't inside any scanned
// location", or "folder not found in the index — it may have been deleted or moved".
reply::Answer locate_path(state::AppState& state, std::string_view path);

}  // namespace platform
