// Removing deleted files and folders, with everything below them, from one index.
//
// Each path is resolved in the index as every path is (core/mft/path_lookup.h): in its normal
// spelling, split at "/" only ("\" is a name byte, so removing "a\b.txt" leaves the folder "a"
// and its "b.txt"), below the root matched exactly or else ignoring case, names exact first, all
// the paths in one pass over the rows on `threads` threads. A path that names no row, or names
// the root itself, removes nothing: the root is never a row. A row reached only through a match
// that ignores case leaves only when nothing is at its own path on disk: on a case-sensitive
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
