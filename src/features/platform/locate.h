// `locate_path`: the volume id and frn of the folder that a typed path names, so that the
// disk-space views can open it.
//
// The key is the text without white space at its ends, in its normal spelling ("/" is the only
// separator: a trailing "\" is part of the last name). The location and the folder are found as
// every command finds a path (mft::place_of_path: exact first, a root that holds the key byte for
// byte before one that holds it only ignoring case, then the innermost; a match ignoring case
// only where the key names nothing else on disk). A key that names the root itself answers
// [vol, null]. `indexes` is held from choosing the index to resolving the path, so it cannot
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
