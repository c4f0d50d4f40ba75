// The live monitor: one thread per installed index that follows its root's event stream.
//
// The thread owns a run loop and a stream on the index's root, started from a stored event id so
// that what changed while nobody watched (before a restore, during a scan's walk) is replayed
// first. Each batch of folder events becomes row edits through the directory diffing; the
// index's `position` records the highest id applied. The pages hear "index-update" (at most every
// 300 ms, for batches that changed something and whenever the count of folders the stream does
// not follow changes; what comes inside that window is announced when it ends) and
// "rescan-needed"; standard error gets the monitor's own lines; once the replay has caught up
// the index is saved. The folders not followed are also kept in the monitor's `run_loops`
// entry, where the index list reads them.
//
// A lost stream is mended by the back end. When the stream lost track of the tree (a lost
// queue, or dropped history too large to re-read) or ended on its own (an error that ends the
// loop), the monitor gives up on the index, tells the pages "rescan-needed" and calls the
// `mend` it was started with, which reads the location again whether or not a page is open
// (features/scan/mend_lost.h). A monitor that was stopped, lost its root or its index mends
// nothing.
//
// Priority. The thread keeps normal priority until the replay has caught up (its watches placed
// and what changed while away applied: the user waits for that at start-up, and a loaded machine
// starves background threads) and runs at background priority from then on. A monitor that
// starts from now has nothing to replay: it lowers its priority once its stream has started.
//
// Locks. `indexes` is taken once per event, once per folder of a deep re-read and once at the
// end of a batch - never for a whole batch, so searches get in between. `monitors` and
// `run_loops` are taken alone. No lock is held while a line is written or an event emitted,
// except the change lines, which the diffing writes under `indexes`.
//
// One monitor per index. Starting a monitor for a volume stops the one it replaces. A command
// that replaces an index sets the old monitor's flag while it holds `indexes`; the monitor looks
// at its flag each time it has taken `indexes` and then leaves the index alone: its diff state
// belongs to the index it started with, never to a newer one under the same volume id.
//
// Registration. A monitor's loop is made and its stop handle registered in `run_loops` when the
// monitor is started, before its thread runs, so `live` (list_indexed) holds from the start,
// also while the stream places its watches; and only while its flag is unset, so an older
// monitor can never hide a newer one's loop from stop_monitor. The thread takes out only its own
// entry, on every way out, before it writes its last line: once the stream could not be created
// or started, or the loop has ended, the monitor is no longer live.
//
// Lines. A monitor that got its stream writes "live monitoring started (inotify)" and, when it
// ends, "live monitoring ended" - also when it was told to stop before it could register. No
// failure leaves the detached thread: one before the start line ends the monitor with "inotify
// stream could not be created", one after it with the end line. When no thread can be had, the
// flag registered for it is taken out again.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/state/events.h"
#include "live/diff_state.h"
#include "live/event_stream.h"
#include "live/inotify_stream.h"

namespace monitor_mac {

// What the stream's callback works with, on the monitor thread only.
struct AppCtx {
  state::App app;
  uint32_t vol;
  std::string root;
  state::SharedFlag stop;
  std::chrono::steady_clock::time_point last_emit;  // of the last "index-update"
  DiffState diff;
  uint64_t changes = 0;  // applied since this monitor started
  bool history_done = false;
  live::RunLoop* loop = nullptr;  // the thread's loop, stopped from the callback
  // What the 300 ms between two updates are measured with; a test sets the time itself.
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  // Changes applied since the last "index-update" that wait for the loop's timer to be announced.
  bool update_owed = false;
  live::Following following{};  // as the stream last told it
  // Reads the location again once the stream is lost (none: nothing is done).
  std::function<void()> mend{};
  // The monitor stopped its loop itself, for a reason of its own; a loop that ends otherwise
  // ended for an error.
  bool ended = false;
};

// Starts a re-read of a location whose stream was lost; it must return at once.
using Mend = std::function<void()>;

// Registers a new stop flag for `vol` (stopping the monitor it replaces) and starts the monitor
// thread from `since`.
void start_monitor_mac(const state::App& app, state::AppState& state, uint32_t vol, std::string root, uint64_t since,
                       live::StreamFactory streams = live::create_inotify_stream, Mend mend = {});

// Registers a loop for the monitor (stopping the one it replaces) and starts the detached monitor
// thread with these values. Throws std::system_error when no loop or thread can be had (nothing
// stays registered then).
void spawn(const state::App& app, uint32_t vol, std::string root, state::SharedFlag stop, uint64_t since,
           live::StreamFactory streams, Mend mend = {});

// Applies one batch of the stream to the index.
void app_callback(AppCtx& ctx, const std::vector<live::Event>& batch);

// The stream follows another count of folders: kept in the monitor's entry, announced as a
// change, and (once every folder is followed again) written to standard error.
void following_changed(AppCtx& ctx, const live::Following& following);

// The loop's timer at the end of the 300 ms after an update: announces the changes applied
// meanwhile, unless a later batch already has.
void announce_owed_update(AppCtx& ctx);

}  // namespace monitor_mac
