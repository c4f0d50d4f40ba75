// The folder paths that the calls reading one stored result set built, kept for the calls after
// them.
//
// A long read of a big result (a select-all, every row of a search on "/") takes it in hundreds
// of fetch_results calls whose rows share their folders; a call of its own climbs and joins
// every folder of its rows again, which is most of its work. What one call built is kept for the
// next calls of the same set version (a re-sort keeps the version, and the folders), and
// answers only while its index is in the state it was built in (FolderPaths::serves, checked
// under the caller's hold of `indexes`), so a folder renamed or moved between two calls is never
// served by its old path. A FolderPaths is taken by one call at a time: the calls a long read
// keeps in flight side by side each take one of their own, so a few are kept (kShelves), within
// kKeptBytes together; a new set drops those of the one before at the next call.
//
// An index with a change stamp of 0 (never installed or edited) has nothing kept: two such
// indexes could stand at one address in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/mft/folder_paths.h"

namespace search {

class KeptFolderPaths {
 public:
  static constexpr size_t kShelves = 4;
  static constexpr size_t kKeptBytes = size_t{64} << 20;

  // A FolderPaths of this index in its present state kept for this set version, else a new one.
  mft::FolderPaths take(const mft::VolumeIndex& index, uint64_t set_version);
  // Keeps `paths` for the next calls over this set version, in place of those of older sets and
  // older states of its index, and of the oldest ones beyond the bounds.
  void give_back(mft::FolderPaths paths, uint64_t set_version);

 private:
  struct Shelf {
    uint64_t set_version;
    mft::FolderPaths paths;
  };
  std::mutex mutex_;  // a leaf: held for the moves alone
  std::vector<Shelf> shelves_;  // oldest first
};

// The one store of the process's fetch_results calls (keys are process-wide: change stamps
// never repeat, and a set version is only ever compared together with them).
KeptFolderPaths& kept_folder_paths();

}  // namespace search
