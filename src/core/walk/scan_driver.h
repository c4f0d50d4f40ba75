// One whole scan of a path into a finished index, with a given way of reading folders.
//
// Both walkers run exactly these steps; only their folder reader differs:
//  1. note the start instant (the index's elapsed_ms counts from here);
//  2. normalize the root (its error is returned unchanged);
//  3. check the root, following links: "cannot access {} ({})" with the system's description,
//     or "{} is not a directory";
//  4. walk it with worker_count() workers, each on its own thread at utility priority, and wait
//     for all of them;
//  4a. rows that together pass the limits of one index are the error
//     "{} has too many entries for one index", never a partial index;
//  5. report skipped folders in one line on `report`:
//     "[{}] walk: {} director(ies) skipped (access denied)";
//  6. no rows at all is the error "walk of {} found nothing (empty or access denied)";
//  7. otherwise set the progress phase to 1 and run the finishing pass with the label "WALK".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <variant>

#include "core/mft/raw_map.h"
#include "core/mft/volume_index.h"
#include "core/walk/folder_reader.h"
#include "core/walk/held_folder.h"
#include "core/walk/scan_error.h"
#include "core/walk/scan_progress.h"

namespace walk {

std::variant<mft::VolumeIndex, mft::ScanError> run_scan(std::string_view path, mft::ScanProgress& progress,
                                                        const FolderReader& reader, std::FILE* report);

// Step 4 alone: the raw rows below `root` (a folder on device `root_dev`) and the number of
// folders that could not be read; `too_many` when the rows passed the limits of one index (the
// rows are then incomplete). At most `held_limit` folders are kept open for their subfolders.
// A scan has the walkers lower-case the names as they go (`names` kLowered), so that the
// finishing pass does not; the benchmarks of the walk alone keep them as given.
struct WalkedRows {
  mft::RawMap rows;
  uint64_t skipped = 0;
  bool too_many = false;
};
WalkedRows walk_rows(const std::string& root, uint64_t root_dev, mft::ScanProgress& progress,
                     const FolderReader& reader, size_t held_limit = held_folder_limit(),
                     mft::RawMap::Names names = mft::RawMap::Names::kAsGiven);

// util::worker_count(16): the processors the process may run on, at most 16; 4 when the count
// cannot be read.
unsigned worker_count();

}  // namespace walk
