// The parent row of every row of an index, built once per state of the index and shared.
//
// Passes of the disk-space views step from a row to its folder millions of times; an array read
// replaces a frn_index lookup per step. The list depends on the index alone (not on filters), so
// it is cached on its own in `parent_cache`, keyed by volume id, row count and change stamp:
// any edit, installation or re-flag gives the index a new stamp and the next request a new list.
// The list is shared by reference count, so a pass keeps reading it after the lock is released.
// A scan builds it before it answers (ready_parent_rows): on a million rows the build takes tens
// of milliseconds while the scan's background work (the cache save, the watches) runs, and the
// Disk Space view asks for the root the moment the scan ends.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/state/app_state.h"
#include "core/mft/volume_index.h"

namespace space {

using ParentRows = std::shared_ptr<const std::vector<uint32_t>>;

// One entry per row: the row of its parent folder, or state::kNoParentRow when the parent is
// the root, is not in frn_index, or the row's own frn is 5.
std::vector<uint32_t> build_parent_rows(const mft::VolumeIndex& index);

// The cached list for this state of the index, built and stored when the cache holds another.
// The caller holds `indexes` (and may hold `agg_cache`); takes `parent_cache` for the lookup.
ParentRows cached_parent_rows(state::AppState& state, uint32_t vol, const mft::VolumeIndex& index);

// cached_parent_rows for the index installed under vol, if there is one, under a reader's lock of
// `indexes`; the caller holds no lock.
void ready_parent_rows(state::AppState& state, uint32_t vol);

}  // namespace space
