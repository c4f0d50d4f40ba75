// The "watch" word of the console benchmark: a freshly scanned index follows the disk for 15 s
// while the developer creates, renames and deletes files, and every change is shown as it is
// applied:
//   Watching /data for 15 s — create/rename/delete files now...
//     + /data/new.txt
//   1 changes applied; index now 3 files + 1 dirs, 12.0 KB
// The stream starts at the present moment: nothing from before the watch is replayed, and a
// HistoryDone does not end it. Problems of the stream are reported by the replay machinery
// (live/run_sync.h) on standard error and count as 0 changes.
#pragma once

#include <ostream>

#include "core/mft/volume_index.h"
#include "live/event_stream.h"
#include "live/inotify_stream.h"

namespace console {

// How long the watch runs and on which stream; tests shorten it and put a fake stream in.
struct WatchRun {
  double seconds = 15.0;
  live::StreamFactory streams = live::create_inotify_stream;
};

void run_bench_watch(mft::VolumeIndex& index, std::ostream& out, const WatchRun& run = {});

}  // namespace console
