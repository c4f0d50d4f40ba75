// The worker loop of a walk, shared by both walkers: they differ only in how a folder is read.
//
// Each worker takes the folder at the front of the queue, reads it with the walk's reader and,
// for each entry in the order read, hands out a file number, adds the entry's row (parent: the
// folder's number) to its own raw map (with a link note for a file of more than one link: the
// index keeps which rows are one file) and, for a subfolder that is to be entered, appends
// (number, path) to the queue, but only when the subfolder's own row was added. A folder that
// cannot be listed at all is counted as skipped: its row exists from its parent's listing,
// without children. A folder that fails for want of descriptors (EMFILE, ENFILE) is not
// skipped: it goes back to the queue to be opened by its path once held folders are released. File numbers come from one shared
// counter, one fetch per folder, so they are unique and start at 100 but depend on thread
// timing. Links are never followed; a subfolder that is a system area (base/system_areas.h) is a
// row but is never entered; no other check stops the walk at a mount point.
//
// Rows gather in the worker's own batch, which goes to the walk's batch merger once it holds
// 4,096 rows (see batch_merger.h): no lock is taken per folder for them, and no walker waits
// while the walk's map grows. Only the progress count is shared per folder, as one atomic add.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/mft/raw_map.h"
#include "core/walk/batch_merger.h"
#include "core/walk/folder_reader.h"
#include "core/walk/held_folder.h"
#include "core/walk/scan_progress.h"
#include "core/walk/walk_queue.h"

namespace walk {

// What the workers of one walk share; the driver owns it for the duration of the walk.
struct WalkState {
  WalkState(std::string root, uint64_t root_dev, mft::ScanProgress& progress_record, size_t held_limit,
            mft::RawMap::Names names);

  HeldFolders held;  // before the queue, so that it outlives the queued items that hold folders
  WalkQueue queue;  // starts with the root (frn 5)
  std::atomic<uint64_t> next_frn;
  std::atomic<uint64_t> skipped{0};
  mft::ScanProgress& progress;
  BatchMerger batches;  // joins every worker's rows into the walk's map, names kept as asked
};

}  // namespace walk

namespace walk_mac {

// One worker: reads folders with `reader` until the walk is over, adding rows to the walk's map.
void scan_walk(walk::WalkState& state, const walk::FolderReader& reader);

}  // namespace walk_mac
