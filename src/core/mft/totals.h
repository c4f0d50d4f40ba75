// The counters and folder totals of an index, computed afresh from its live rows.
//
// files and dirs count the live rows; total_bytes sums the alloc of the live files. dir_sizes
// starts empty: each live file with a non-zero alloc credits its parent and each further
// ancestor, following parents through the frn map and stopping after the root (5), after 129
// folders, or at a parent that is not in the map (which still gets its entry). The finishing
// pass builds every index's totals this way, and a bulk removal redoes them with it, so that
// afterwards they equal those of a fresh finishing pass over the same live rows.
//
// The sums are found children-first over the tree levels, on several threads; where a chain is
// longer than the cap, or a sum reaches a folder outside the index, by the climbs themselves.
// Either way dir_sizes gets its entries in the climbs' order, so even its layout is the same.
#pragma once

#include "core/mft/tree_levels.h"
#include "core/mft/volume_index.h"
#include "core/util/big_array.h"

namespace mft {

// Replaces files, dirs, total_bytes and dir_sizes, on up to `threads` threads.
void recount_totals(VolumeIndex& index, unsigned threads);
// The same over levels already built for this index.
void recount_totals(VolumeIndex& index, const TreeLevels& levels, unsigned threads);

// The same in two steps, for a pass that does other work while the second runs on a thread of
// its own: the sums, found on up to `threads` threads (dir_sizes cleared first), then the
// counters and dir_sizes filled from them, on one thread (dir_sizes takes its entries in row
// order), reading no row but their frn.
struct FolderSums {
  uint64_t files = 0, dirs = 0, bytes = 0;
  uint64_t below_root = 0;
  util::BigArray<uint64_t> below;  // per row, the sum below it
};
FolderSums sum_folders(VolumeIndex& index, const TreeLevels& levels, unsigned threads);
void publish_totals(VolumeIndex& index, const FolderSums& sums);

}  // namespace mft
