// Bringing one folder of an index in line with the disk.
//
// The event stream says which folders changed, not what changed in them. `diff_dir` reads the
// folder, compares its entries with the folder's indexed children and applies the differences
// through the row edits: new entries (whole new subtrees through `add_subtree`), removed entries
// (whole subtrees in one pass), files whose size or time changed (in place), entries whose kind
// changed; a file of more than one link that changed takes its other names along (linked_names.h).
// Each change is sent to the sink as one line and counted. Folder times follow the disk
// too, without a line: the folder read takes its own time, and each subfolder the time its
// listing shows (a change of a folder's entries moves its time; so may a program).
//
// Matching entries to rows. Linux names are case-sensitive, so a folder may hold both "a" and
// "A": an entry is paired with a row of exactly its name first. Only entries and rows left over
// after that are paired by their lower-case names and kind, which is how a case-only rename looks;
// the row then takes the name on disk (it keeps its frn, so a folder keeps its children). Every
// row is paired at most once, so rows whose names collide (two raw names that decode to the same
// text) are neither lost nor duplicated.
//
// Names that are not UTF-8. Such rows are told apart by the bytes of their names, which the
// diffing learns from the listings it pairs (disk_names.h), and each folder is opened by its own
// bytes. Rows of a scan are spelled alike until then: when several rows or entries fit one lossy
// spelling, the pairing is a guess, and each such folder is queued for a recursive diff (also
// without `recursive`), so every row ends up with the content of the folder it was paired with.
//
// Order. A new subtree is reported depth first in directory order, each folder's line before
// everything below it, as a recursive walk would; the walk keeps no folder open, so depth costs
// neither thread stack nor descriptors.
//
// Failures. A folder that is gone (no such entry, not a folder, a link) is removed with its
// subtree. One that exists but may not be read is taken as empty, as a scan would record it. Any
// other failure - too many open files, no memory, an interrupted or failing listing, an entry
// whose metadata fails the same way - leaves the folder as it is: a passing problem must never
// tombstone a live subtree. The root and folders in cloud storage are never removed.
//
// These functions take no lock: the caller controls the index (the monitor holds `indexes`
// around each call, a console replay owns the index outright).
#pragma once

#include <cstdint>
#include <string_view>

#include "core/mft/volume_index.h"
#include "live/diff_state.h"

namespace monitor_mac {

// Diffs the folder `frn` found at `path` (spelled as the index spells it). With `recursive`,
// every subfolder that is still there is appended to `pending` for the caller to diff in turn.
// Returns the number of changes.
uint64_t diff_dir(mft::VolumeIndex& index, DiffState& state, std::string_view path, uint64_t frn, bool recursive,
                  PendingDirs& pending, const ChangeSink& sink);

// Indexes everything below the new folder `frn` at `path`. Returns the number of rows added.
uint64_t add_subtree(mft::VolumeIndex& index, DiffState& state, std::string_view path, uint64_t frn,
                     const ChangeSink& sink);

}  // namespace monitor_mac
