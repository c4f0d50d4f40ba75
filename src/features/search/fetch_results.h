// Paging through the stored result set: one window of references, as rows.
//
// The window is counted in references of the stored set, not in rows answered: a reference that
// names no row any more (its volume forgotten, its row out of range) uses up its place and gives
// nothing, so a page can hold fewer rows than asked for even though more references follow, and
// the page's offsets keep meaning the same positions of the set. At most kMaxFetchRows
// references are read per call, which bounds the time spent under the locks; a larger count
// reads that many. Positions refer to the set's order at the time of the call; what is kept
// between calls is only the paths of folders, for as long as their index stays as it was
// (kept_folder_paths.h).
//
// Locks: `indexes`, then `results` (the order of every command that holds both), for as long as
// the rows are built, each as a reader's: the page's long reads keep several calls in flight, and
// they build their rows side by side (nor does a cache save hold them up). The caller writes
// their JSON after both are released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "features/search/hit.h"
#include "app/state/app_state.h"

namespace search {

inline constexpr size_t kMaxFetchRows = 500;

// The rows of the references at positions [offset, offset + min(count, kMaxFetchRows)) of the
// stored set that name one, in order; empty when offset is at or past the end.
std::vector<Hit> fetch_results(state::AppState& state, uint64_t offset, uint64_t count, bool use_alloc);

}  // namespace search
