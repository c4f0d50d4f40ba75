// The start-up restore: the indexes of the previous run come back from their cache files, each
// installed, resumed from its stored journal position when its volume is still the one it was
// taken on, and announced with "index-restored".
//
// The restore runs beside the page's first commands. A location scanned in this run before its
// cache comes up keeps the scan (the cache is dropped, its file stays for the scan's own save);
// a cache inside an installed location is deleted; both are decided at the installation itself
// (state::install_checked), so a scan that installs while the restore runs is never replaced
// by the older cache. Per-location lines go to standard error.
#pragma once

#include <vector>

#include "features/scan/journal_source.h"
#include "app/state/cache_save.h"
#include "app/state/events.h"
#include "core/mft/volume_index.h"

namespace scan {

// Installs the loaded indexes one by one, in the order given.
void restore_indexes(const state::App& app, std::vector<mft::VolumeIndex> loaded, const JournalSource& journal = {});

// persist::load_all, then restore_indexes, on the calling thread.
void restore_caches(const state::App& app, const JournalSource& journal = {});

// restore_caches on a thread of `launch`; returns at once.
void restore_caches_thread(const state::App& app, const state::ThreadLauncher& launch = state::launch_detached);

}  // namespace scan
