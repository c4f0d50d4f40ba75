// The folder listing: one folder of one index, largest first, for the Disk Space view (the folder
// filter tree asks subfolders.h, which answers every subfolder, not the largest entries).
//
// An entry is a live row whose parent is the folder (and whose own frn is not). Sizes and times
// follow entry_sizes.h; with filters an entry of size 0 is left out, without filters none is.
// Order: size descending, then name bytes ascending ("Zeta" before "alpha", "abc" before
// "abcd"), then row order (a stable sort). At most kMaxItems are answered; `truncated` says more
// qualified. The crumbs run from the top down to the folder, at most kMaxCrumbs of them.
// The file system's figures come only with the root listed without filters (byAge does not count
// as a filter): its capacity and free space when the location is the root of its file system, so
// that the location's entries, its free space and what the index cannot account for make up the
// whole; for a folder inside a file system, whose neighbours share that file system, only the
// free space there (`fs_free`), with `capacity` and `free` null.
//
// Holds `indexes` (and `agg_cache` when the aggregate is used) for the whole pass and writes its
// reply after releasing them. Errors: "volume not scanned", "superseded".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "features/analysis/space/disk_capacity.h"
#include "features/analysis/space/view_scope.h"
#include "app/reply/answer.h"
#include "app/reply/fields.h"

namespace space {

inline constexpr size_t kMaxItems = 400;
inline constexpr size_t kMaxCrumbs = 256;

struct DirItem {
  uint64_t frn = 0;
  std::string name;
  bool is_dir = false;
  uint64_t size = 0;
  int64_t mtime_ms = 0;
};

struct DirListing {
  uint32_t vol = 0;
  uint64_t frn = 0;
  std::string path;
  uint64_t total = 0;
  std::vector<DirItem> items;
  bool truncated = false;
  std::vector<reply::Crumb> crumbs;
  std::optional<uint64_t> capacity;
  std::optional<uint64_t> free;
  std::optional<uint64_t> fs_free;
};

void append_json(std::string& out, const DirItem& item);
void append_json(std::string& out, const DirListing& listing);

// The chain from the top down to folder: the root path for 5, a row's name, "" for a frn that
// is no live row; it ends at 5, at a frn without a row, or after kMaxCrumbs.
std::vector<reply::Crumb> crumbs_of(const mft::VolumeIndex& index, uint64_t folder);

reply::Answer list_dir(state::AppState& state, const ViewRequest& request, const Clock& clock = wall_clock_ms,
                       const DiskSpace& disk = statvfs_capacity);

}  // namespace space
