// The other names of a file with more than one hard link.
//
// A write through one name of a file changes the file at every name, but the event stream names
// only the folder of the name written. So once the diffing has taken a file's new values at one
// of its rows, the other rows that the index's links note under the same file (device and inode,
// core/mft/hard_links.h) take them too. Each such name is looked at on disk first, its folder
// opened below the root as the diffing opens folders and the name read there without following
// links: its row takes the values the look found, so it equals what a walk would record, and
// only while it is still that file. A name that is another file now is noted as that file, and
// one that cannot be looked at is left to the diff of its own folder.
//
// The diffing notes every file row it adds, renames or finds in a listing with the identity and
// link count that the listing shows (note_links), so a name gains or loses its place in the links
// as its file gains or loses links. These functions take no lock, as diff_dir.h says.
#pragma once

#include <cstdint>

#include "core/mft/volume_index.h"
#include "live/diff_state.h"
#include "live/lstat_entry.h"

namespace monitor_mac {

// Notes the row frn as `meta` shows it: a name of its file when that has more than one link.
void note_links(mft::VolumeIndex& index, uint64_t frn, const EntryMeta& meta);

// Gives the other rows noted under the file that `meta` shows at the row frn the values that
// each of them has on disk, one line on `sink` for each row changed. Returns the rows changed.
uint64_t follow_other_names(mft::VolumeIndex& index, const DiffState& state, uint64_t frn, const EntryMeta& meta,
                            const ChangeSink& sink);

}  // namespace monitor_mac
