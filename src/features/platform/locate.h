// `locate_path`: the volume id and frn of the folder that a typed path names, so that the
// disk-space views can open it.
//
// The key is the text without white space at its ends, in its normal spelling ("/" is the only
// separator: a trailing "\" is part of the last name). The location is the one whose root holds
// the key, exact first (mft::holding_index: a root that holds it byte for byte beats one that
// holds it only ignoring case, then the innermost), and the key is resolved in it as every path
// is (core/mft/path_lookup.h). A key that names the root itself answers [vol, null].
// `indexes` is held from choosing the index to resolving the path, so it cannot change between
// them; no other lock is taken.
#pragma once

#include <string_view>

#include "app/reply/answer.h"
#include "app/state/app_state.h"

namespace platform {

// [vol, frn] or [vol, null]; "enter a folder path", "that path isn't inside any scanned
// location", or "folder not found in the index — it may have been deleted or moved".
reply::Answer locate_path(state::AppState& state, std::string_view path);

}  // namespace platform
