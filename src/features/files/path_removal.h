// Removing deleted files and folders, with everything below them, from one index.
//
// A path belongs to the index when it is longer than the root, starts with the root (ASCII
// letters compared without case) and continues with a separator ("/" or "\"; for the root "/"
// every longer absolute path). The rest is walked from the root, component by component, over
// the live rows (ChildNames: exact names first, Unicode lower case as the fallback), of which only
// those the walks can pass are gathered (walk_rows.h). A path that does not lead to a row, or
// leads to the root itself, removes nothing: the root is never a row.
//
// Afterwards the counters and folder totals are recounted from the live rows, whether or not
// anything was removed, so they equal those of a fresh finishing pass; they are never adjusted
// in place, since a damaged cache or drift of the live edits may have left them wrong.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/mft/volume_index.h"

namespace files {

// Tombstones the rows that the paths name and every live row below them, then recounts with
// `threads`. Returns how many of the paths named a row (a path given twice counts twice; rows
// below a removed folder do not count).
uint64_t remove_paths(mft::VolumeIndex& index, std::span<const std::string> paths, unsigned threads);

}  // namespace files
