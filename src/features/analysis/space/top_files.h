// The largest files of one index by the space they take on disk (allocated bytes).
//
// Every live file of more than 0 allocated bytes qualifies, flagged system or excluded alike;
// folders and tombstones never do. The answer holds min(count, qualifying files, kMaxTopFiles)
// rows, largest first; equal sizes come in no particular order. Only those rows are ordered: a
// bounded selection per slice of rows, then one over the slices' picks, instead of a sort of
// millions of files. Paths are built for the answered rows only.
//
// Holds `indexes` for the selection and the paths. Error: "volume not scanned".
#pragma once

#include <cstdint>
#include <vector>

#include "app/reply/answer.h"
#include "features/search/hit.h"
#include "app/state/app_state.h"

namespace space {

inline constexpr uint64_t kMaxTopFiles = 1000;

// The rows of the `count` largest files (at most kMaxTopFiles), largest first.
std::vector<uint32_t> largest_files(const mft::VolumeIndex& index, uint64_t count);

// The answer of the command: a list of Hit through search::hits_body.
reply::Answer top_files(state::AppState& state, uint32_t vol, uint64_t count);

}  // namespace space
