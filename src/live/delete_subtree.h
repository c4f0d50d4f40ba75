// Removing a whole folder from an index in one pass.
//
// A vanished folder may hold millions of rows. Removing them one by one would climb the parent
// chain once per file; here every row below the folder is tombstoned in one walk (an explicit
// stack, so depth costs no thread stack) and the ancestors' aggregates are corrected once, by
// the folder's own total.
#pragma once

#include <cstdint>

#include "core/mft/volume_index.h"
#include "live/diff_state.h"

namespace monitor_mac {

// Tombstones the folder `frn` and everything below it, the files leaving the index's links too;
// an frn without a live row does nothing.
void delete_subtree_fast(mft::VolumeIndex& index, const DiffState& state, uint64_t frn);

}  // namespace monitor_mac
