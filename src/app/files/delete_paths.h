// `delete_paths`: files and folders of the pages go to the Trash, then leave every index.
//
// Every path is resolved first (trash_target.h); one that cannot be resolved moves nothing and
// changes nothing. The paths then go to the Trash one at a time, in the order given, stopping
// at the first that does not go; a path given again, or lying inside a folder that went
// before it, is not asked for again (it went with the first). Under `indexes` the paths that did go leave every
// installed index at once (path_removal.h), with the texts as the pages sent them, every index is recounted and the
// stored result set is emptied (`results` taken inside `indexes`). So nothing that left the disk stays indexed, also
// when a later path failed; the answer then is that failure, and as for every failure the stored result set stays as
// it was (a row in it that left is paged as a row of a live deletion is, until the next search). The Trash step holds
// no lock. Nothing is saved to a cache and no event is sent: the next cache save writes only live rows.
#pragma once

#include <string>
#include <vector>

#include "app/files/trash.h"
#include "app/reply/answer.h"
#include "app/state/app_state.h"

namespace files {

// The number of given paths found in an index, over all indexes; or "could not move to
// Trash: {}" with the reason (the unresolvable path, or the Trash's own text for the path that
// did not go). An empty list answers 0 and touches nothing.
reply::Answer delete_paths(state::AppState& state, const std::vector<std::string>& paths, Trash& trash);

}  // namespace files
