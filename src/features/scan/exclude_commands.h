// The commands on the exclude list, the terms whose rows every index flags as excluded.
//
// Exclude terms are stored as written: trimmed of white space and in their normal spelling
// (base/path/path_rules.h: no repeated or trailing "/", no "." or ".."; "\" is a name byte), in
// their own letter case, so that each names exactly the folder written ("Qx" and "qx" are two
// folders on Linux). How an entry finds its folder, and how entries stored lower-cased by older
// versions still find theirs, is the index's rule (core/mft/flags.h). A change of the list is
// applied to every installed index at once through update_excludes, which also empties the
// stored result set. Edits of the list are one at a time: each reads the list, changes it and
// stores it, and two edits running together would otherwise both start from the same list and
// the later store would drop the other's change.
#pragma once

#include <string>
#include <vector>

#include "app/reply/answer.h"
#include "app/state/app_state.h"

namespace scan {

// Adds the normalised term unless it is listed already, byte for byte (then nothing is
// re-applied); answers the list, or "empty exclude" when nothing is left of the term or it is "/".
reply::Answer add_exclude(state::AppState& state, const std::string& term);

// Removes every element equal to the term exactly as given and re-applies the list, even when
// nothing was removed; answers the list.
reply::Answer remove_exclude(state::AppState& state, const std::string& term);

reply::Answer list_excludes();

}  // namespace scan
