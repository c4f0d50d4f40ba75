/*
 * Runs one event stream on the calling thread against an index the caller owns. run_sync builds
 * the diff state, creates the stream and starts it on a local run loop, then turns the loop in
 * slices. It stops at the deadline or, when asked, at the end of history. sync_callback receives
 * each batch from the stream, applies its events and adds to the SyncCtx's change count, highest
 * id and history flag.
 */
#include "live/run_sync.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "base/stderr_log.h"
#include "live/handle_event.h"
#include "live/run_loop.h"

namespace monitor_mac {

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr double kLatencySeconds = 0.2;
constexpr auto kSlice = std::chrono::milliseconds(250);
constexpr char kRescanLine[] = "(deep re-check too large — rescan needed; skipping)";


SteadyClock::time_point deadline_after(double seconds) {
  return SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

uint64_t run_sync(mft::VolumeIndex& index, uint64_t since, double seconds, bool stop_at_history_done,
                  const ChangeSink& sink, const live::StreamFactory& streams) {
  SyncCtx ctx{index, build_diff_state(index), sink};
  live::RunLoop loop;  // declared before the stream, which it outlives
  std::unique_ptr<live::EventStream> stream = streams(
      index.root, since, kLatencySeconds, [&ctx](const std::vector<live::Event>& batch) { sync_callback(ctx, batch); });
  if (!stream) {
    stderr_log::root_line(index.root, "inotify stream could not be created");
    return 0;
  }
  if (!stream->start(loop)) {
    stderr_log::root_line(index.root, "inotify stream failed to start");
    return 0;
  }
  // A `seconds` of zero or less gives a deadline already passed, so the loop never turns and only
  // the stream's start has run.
  const SteadyClock::time_point deadline = deadline_after(seconds);
  while (SteadyClock::now() < deadline && !(stop_at_history_done && ctx.history_done)) loop.run_for(kSlice);
  // Ends the stream while the loop it was started on is still alive, before the position is taken
  // from ctx.
  stream.reset();
  if (ctx.highest_id != 0) index.position = ctx.highest_id;
  return ctx.changes;
}

void sync_callback(SyncCtx& ctx, const std::vector<live::Event>& batch) {
  begin_batch(ctx.diff);
  // apply_order sets the sequence. The history-done marker only raises the flag and never reaches
  // handle_event, though its id still counts toward highest_id.
  for (const live::Event* event : apply_order(batch)) {
    const live::Event& e = *event;
    ctx.highest_id = std::max(ctx.highest_id, e.id);
    if (e.flags & live::kHistoryDone) {
      ctx.history_done = true;
      continue;
    }
    // A fresh PendingDirs for each event, so diff_pending sees only the folders this event left
    // pending.
    PendingDirs pending;
    const EventOutcome out = handle_event(ctx.index, ctx.diff, e.path, e.flags, pending, ctx.sink);
    ctx.changes += out.changes;
    // A rescan request skips diff_pending for this event; the changes handle_event already made
    // stay counted.
    if (out.rescan) ctx.sink(kRescanLine);
    else ctx.changes += diff_pending(ctx.index, ctx.diff, pending, ctx.sink);
  }
}

}  // namespace monitor_mac
