// Removing deleted files and folders, with everything below them, from one index.
//
// A path belongs to the index when it is longer than the root, starts with the root (ASCII
// letters compared without case) and continues with a separator ("/" or "\"; for the root "/"
// every longer absolute path). The rest is walked from the root, component by component, over
// the live rows (ChildNames: exact names first, Unicode lower case as the fallback), of which only
// those the walks can pass are gathered (walk_rows.h). A path that does not lead to a row, or
// leads to the root itself, removes nothing: the root is never a row. A row reached only through
// a lower-case match leaves only when nothing is at its own path on disk: on a case-sensitive
// file system "PHOTO.jpg" gone says nothing about "photo.jpg", which must stay findable, while
// on one that ignores case the two are one file, and its row goes with it.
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

// Whether anything is at a row's path (as the index spells it) on disk now. A path that cannot be
// looked at counts as there: a row kept for a file that went is removed by the live monitor,
// while one removed for a file that is there would hide it from every search.
using StillThere = bool (*)(const std::string& path);
bool still_on_disk(const std::string& path);

// Tombstones the rows that the paths name and every live row below them, then recounts with
// `threads`. Returns how many of the paths named a row (a path given twice counts twice; rows
// below a removed folder do not count).
uint64_t remove_paths(mft::VolumeIndex& index, std::span<const std::string> paths, unsigned threads,
                      StillThere still_there = still_on_disk);

}  // namespace files
