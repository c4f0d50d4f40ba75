// The console's replay and watch: one event stream run on the calling thread for a bounded
// time, its changes applied to an index that the caller owns outright.
//
// The restore mode replays each cached index's journal from its stored position and stops as
// soon as the history has been delivered; the watch of the benchmark follows a fresh index from
// the present moment for a fixed time. Both want the live machinery without the application:
// no lock (nothing else shares the index), no thread, no pages to tell.
//
// Invariants:
// - Every event is handled, whatever the ones before it asked for: a rescan request is reported
//   through the sink as one line and skipped, and the run goes on.
// - The run loop runs in slices of a quarter second, so the deadline and the end of the history
//   are checked at least four times a second; the stream's latency (0.2 s) is shorter than one.
// - At the end the index's `position` becomes the highest id seen, when one was: the stream's
//   ids ascend, so that is the last event applied. A stream that cannot vouch for its replay
//   sends ids of 0 only, which leave the position where it was.
// - A stream that cannot be created or started changes nothing: one line on standard error, the
//   same as the live monitor's, and 0 changes.
#pragma once

#include <cstdint>
#include <vector>

#include "core/mft/volume_index.h"
#include "live/diff_state.h"
#include "live/event_stream.h"
#include "live/inotify_stream.h"

namespace monitor_mac {

// What the stream's callback works with, for one call of run_sync.
struct SyncCtx {
  mft::VolumeIndex& index;
  DiffState diff;
  const ChangeSink& sink;
  uint64_t changes = 0;     // applied during this call
  uint64_t highest_id = 0;  // of every event seen
  bool history_done = false;
};

// Runs a stream on the index's root from `since` for at most `seconds` (with
// `stop_at_history_done`, only until the replay has been delivered) and returns the number of
// changes applied. `since` may be live::kSinceNow.
uint64_t run_sync(mft::VolumeIndex& index, uint64_t since, double seconds, bool stop_at_history_done,
                  const ChangeSink& sink, const live::StreamFactory& streams = live::create_inotify_stream);

// Applies one batch of the stream to the index.
void sync_callback(SyncCtx& ctx, const std::vector<live::Event>& batch);

}  // namespace monitor_mac
