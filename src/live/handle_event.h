// From one event of the stream to the diff of the folder it names.
//
// An event path names a folder as the index spells it. It is found by walking the index's
// children from the root, one name at a time (split at "/" only: "\" is a byte of a name),
// without building a path index: a row with exactly the name wins; only where none has it does
// a row whose name matches in lower case count (base/path/exact_first.h: the stream may already
// know a folder under a new spelling that the index has yet to learn), and only when it is the
// one such row, since diffing a case sibling would give it another folder's content. Paths
// outside the root, inside the system areas of "/" or naming no indexed folder change nothing. Names that are not UTF-8 are spelled lossily, so one path may name several folders
// ("dup\xff" and "dup\xfe" are both "dup\uFFFD"): each of them is diffed.
//
// MustScanSubDirs means the stream lost track of what happened below the folder. Re-walking a
// small subtree is cheap; re-walking the root or a folder holding more than a fifth of the
// index's bytes is not, and a rescan is requested instead - except in cloud storage, whose
// providers report whole folders this way in normal operation.
//
// MovedIn means the folder arrived by a move: it is diffed with recursion whatever its size (the
// content below it may not be what the index holds under its path), never a rescan - unless its
// row was added in this batch (begin_batch), when it was read whole already.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/mft/volume_index.h"
#include "live/diff_state.h"
#include "live/event_stream.h"

namespace monitor_mac {

struct EventOutcome {
  uint64_t changes = 0;
  bool rescan = false;
};

EventOutcome handle_event(mft::VolumeIndex& index, DiffState& state, std::string_view path, uint32_t flags,
                          PendingDirs& pending, const ChangeSink& sink);

// The events of a batch in the order they are best applied: as delivered, but the folders moved in
// last, so that the diff of a new parent that read one whole already spares it a second reading.
std::vector<const live::Event*> apply_order(const std::vector<live::Event>& batch);

// Diffs the pending folders with recursion, last added first, until none is left; the folders
// they add are worked off too. For callers that own the index outright (tests, console replay);
// the monitor takes its lock per folder instead.
uint64_t diff_pending(mft::VolumeIndex& index, DiffState& state, PendingDirs& pending, const ChangeSink& sink);

}  // namespace monitor_mac
