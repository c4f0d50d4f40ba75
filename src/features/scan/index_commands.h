// The indexing commands that answer from the installed set: forget a location, ask whether any
// cache file exists, list the installed indexes. Their arguments arrive as plain values; the
// dispatcher reads them from the page's argument object.
#pragma once

#include <cstdint>
#include <vector>

#include "app/reply/answer.h"
#include "app/state/app_state.h"
#include "app/state/folder_listing.h"
#include "app/state/scan_stats.h"

namespace scan {

// Stops the volume's monitor, takes its index out and empties the stored result set (whether or
// not the volume was installed); deletes its cache and writes "[{}] forgotten (index + cache
// removed)". Answers null, or "volume not found".
reply::Answer forget_volume(state::AppState& state, uint32_t vol);

// Whether the cache folder holds an entry named like a cache file; false when it cannot be
// named or listed.
bool has_caches();

// A listing that fails this many reads in a row is given up: the system gives nothing more.
inline constexpr int kMaxFailedReads = 8;

// Whether the listing has an entry named like a cache file (its type is not looked at).
// Entries that cannot be read are passed over and the listing goes on.
bool has_cache_entry(state::FolderListing& listing);

// The summary of every installed index, sorted by root as bytes (shorter first on a tie);
// `live` when a monitor really follows the volume: started, not stopped, and its loop running;
// then also the folders its stream does not follow, as the monitor last told them.
std::vector<state::ScanStats> list_indexed(state::AppState& state);

}  // namespace scan
