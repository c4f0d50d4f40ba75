// `delete_paths`: files and folders of the pages go to the Trash, then leave every index.
//
// Every path is resolved first (trash_target.h); one that cannot be resolved moves nothing and
// changes nothing, while one whose folder is missing is gone already. The batch then passes the
// process's one MoveGate (move_gate.h): no other batch moves anything meanwhile. Its paths go to
// the Trash one at a time, in the order given, stopping at the first that does not go; right
// before each move, an item sent with what it relies on is checked again on disk (batch_guard.h)
// and held back, unmoved, when that no longer holds. Whatever it relies on, an item that is one
// of the Trash's own folders or lies in one, or that is, holds or lies in the program's data
// folder, is held back too (own_folders.h). A move whose restore record was not written
// (restore_record.h) is done, named in the reply as such, and stops the batch: the disk that
// holds the records is full, most likely, and every later item would lose its place too. So does
// a move that the gate could not record for the other processes of the data folder (move_gate.h),
// with that reason: their checks would not know what went. A path
// given again, or lying inside a folder that went before it, is not asked for again (it went
// with the first). A path the Trash refuses
// because nothing is there any more is done as well: it was already gone (deleted by another
// program, or an earlier call that moved it and failed later), so a retry of a batch that failed
// part-way moves the rest instead of failing on it for ever.
//
// Under `indexes` the paths that are done leave every installed index at once (path_removal.h),
// with the texts as the pages sent them, every index is recounted and, unless a move failed, the
// stored result set is emptied (`results` taken inside `indexes`). So nothing that left the
// disk stays indexed, also when a later path failed; a failure leaves the stored result set as it
// was (a row in it that left is paged as a row of a live deletion is, until the next search).
// A location whose root went (or lies in a folder that went) is forgotten, as its folder is gone.
// The Trash step holds no state lock. Nothing is saved to a cache and no event is sent: the next
// cache save writes only live rows.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "features/files/batch_guard.h"
#include "features/files/reliance.h"
#include "features/files/trash.h"
#include "app/reply/answer.h"
#include "app/state/app_state.h"
#include "app/state/events.h"

namespace files {

// What a call did when it did not simply move every path: written as
// {"count":N,"moved":[...],"gone":[...],"error":"...","held":[[path,reason],...],"unrecorded":[...]}.
struct DeleteOutcome {
  uint64_t count = 0;               // the done paths found in an index, over all indexes
  std::vector<std::string> moved;   // every given path that is done, in the order given
  std::vector<std::string> gone;    // those of `moved` that were already gone from disk
  std::string error;                // why the rest did not go; empty when no move failed
  std::vector<std::pair<std::string, std::string>> held;  // held back, with the reason in words
  std::vector<std::string> unrecorded;  // those of `moved` whose restore record was not written
};

void append_json(std::string& out, const DeleteOutcome& outcome);

// When every path went to the Trash: the number of given paths found in an index, over all
// indexes (the plain number the pages have always had). When nothing is done and nothing held
// back: "could not move to Trash: {}" with the reason (the unresolvable path, or the Trash's own
// text for the path that did not go). Otherwise a DeleteOutcome. An empty list answers 0 and
// touches nothing. `reliances` says what the items rely on (none: each is the user's own pick);
// `events`, when given, hears "index-removed" for every location forgotten.
reply::Answer delete_paths(state::AppState& state, const std::vector<std::string>& paths, Trash& trash,
                           const Reliances& reliances = {}, const GuardSetup& guard = {},
                           state::EventSink* events = nullptr);

}  // namespace files
