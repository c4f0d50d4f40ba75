// The restore mode ("--restore"): every cached index is loaded as the application's start-up
// would load it, and each one's journal is replayed, to see what a restore costs and what
// changed on disk since the cache was written:
//   [/data] restored: 877741 files + 122259 dirs, 12.3 GB, rebuilt in 160 ms (journal position saved)
//     + /data/new.txt
//   [/data] replayed 1 change(s); now 877742 files + 122259 dirs, 12.3 GB
//   1 cache(s) restored in 171 ms total
// A journal is replayed only on the volume it was taken on (same identity hash); otherwise the
// line "[root] inotify history unavailable — stale until rescan" stands in for the replay. An
// index without a journal shows its "restored:" line alone. The replay stops once the history
// has been delivered, at the latest after 5 s. The replayed indexes are not written back: the
// mode only looks, so running it twice shows the same changes twice.
#pragma once

#include <ostream>

namespace console {

void run_restore(std::ostream& out);

}  // namespace console
