// The topmost empty folders below one indexed folder: folders that hold no file at any depth,
// reported only where their parent is the start folder or holds a file, so that deleting the
// answer removes every empty branch exactly once.
//
// Empty in the index first: a breadth-first walk, one pass over the rows per level, finds the
// folders and files below the start folder; every file marks its folders up to the start folder
// as non-empty (tombstones do not count; dot files and system or excluded rows do). Then on disk:
// each candidate is confirmed by disk_emptiness.h after `indexes` is released, and one that
// holds anything or cannot be read is left out, since the answer goes to the Trash.
//
// The path is taken in its normal spelling ("/" is the only separator; "\" is a name byte), and
// the index and the start folder are found as every command finds a path (mft::place_of_path:
// exact first, and a match ignoring case only where the path names nothing else on disk, so a
// case sibling's empty folders are never offered for it). A start path naming a file answers
// an empty list. Paths are sorted by bytes.
#pragma once

#include <string>
#include <vector>

#include "features/analysis/space/disk_emptiness.h"
#include "app/reply/answer.h"
#include "app/state/app_state.h"

namespace space {

inline constexpr std::string_view kNotInAnyLocation = "that folder isn't in any scanned location";
inline constexpr std::string_view kFolderNotFound = "folder not found in the index";

// The frns of the topmost folders below start that hold no live file in the index.
std::vector<uint64_t> empty_in_index(const mft::VolumeIndex& index, const std::vector<uint32_t>& parent_rows,
                                     uint64_t start);

// The command's answer: the sorted list of confirmed paths, or one of the two failures.
reply::Answer find_empty_dirs(state::AppState& state, const std::string& path, DiskFolders& disk);

}  // namespace space
