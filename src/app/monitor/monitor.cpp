#include "app/monitor/monitor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "app/reply/json.h"
#include "app/state/cache_save.h"
#include "app/state/scan_stats.h"
#include "base/stderr_log.h"
#include "base/priority.h"
#include "live/diff_dir.h"
#include "live/handle_event.h"

namespace monitor_mac {

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr auto kUpdateInterval = std::chrono::milliseconds(300);
constexpr double kLatencySeconds = 1.0;


// The file standard error goes to, when it is one: its own changes are never reported, or each
// change line would be a change again.
std::optional<FileIdentity> standard_error_file() {
  struct stat st;
  if (::fstat(STDERR_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

ChangeSink change_lines(const std::string& root) {
  return [&root](std::string line) { stderr_log::root_line(root, line); };
}

// The index this monitor follows, or null when it is gone or the monitor was told to stop (the
// index under `vol` may then already be a newer one).
template <typename IndexMap>  // the map, or the map a reader's lock gives
auto own_index(IndexMap& indexes, const AppCtx& ctx) {
  const auto it = indexes.find(ctx.vol);
  return it == indexes.end() || ctx.stop->load() ? nullptr : &it->second;
}

void emit_rescan_needed(const AppCtx& ctx) {
  std::string payload;
  reply::Object object(payload);
  object.field("root", ctx.root).field("vol", ctx.vol);
  object.close();
  ctx.app.events.emit("rescan-needed", std::move(payload));
}

void emit_index_update(const AppCtx& ctx, uint64_t files, uint64_t dirs, uint64_t total_bytes) {
  std::string payload;
  reply::Object object(payload);
  object.field("vol", ctx.vol)
      .field("root", ctx.root)
      .field("files", files)
      .field("dirs", dirs)
      .field("total_bytes", total_bytes)
      .field("changes", ctx.changes);
  state::write_following(object, ctx.following);
  object.close();
  ctx.app.events.emit("index-update", std::move(payload));
}

// The pending folders, last added first, one lock per folder. Returns the changes.
uint64_t diff_pending_folders(AppCtx& ctx, PendingDirs& pending, const ChangeSink& sink) {
  uint64_t changes = 0;
  while (!pending.empty() && !ctx.stop->load()) {
    auto indexes = ctx.app.state.indexes.lock();
    mft::VolumeIndex* index = own_index(*indexes, ctx);
    if (!index) break;
    const PendingDir dir = std::move(pending.back());
    pending.pop_back();
    changes += diff_dir(*index, ctx.diff, dir.path, dir.frn, true, pending, sink);
  }
  return changes;
}

// Raises the position to `highest` (when not 0) and, when `announce`, tells the pages the counters.
void update_index(AppCtx& ctx, uint64_t highest, bool announce, bool rescan) {
  bool counted = false;
  uint64_t files = 0, dirs = 0, total_bytes = 0;
  {
    auto indexes = ctx.app.state.indexes.lock();
    const auto it = indexes->find(ctx.vol);
    if (it != indexes->end() && (rescan || !ctx.stop->load())) {
      mft::VolumeIndex& index = it->second;
      index.position = std::max(index.position, highest);
      if (announce) files = index.files, dirs = index.dirs, total_bytes = index.total_bytes, counted = true;
    }
  }
  if (!counted) return;
  emit_index_update(ctx, files, dirs, total_bytes);
  ctx.last_emit = ctx.now();
  ctx.update_owed = false;
}

// Whether news for the pages (changes applied, another count of folders not followed) is to be
// announced now. News inside the 300 ms after the last update is owed to the pages: the loop's
// timer announces it when the window ends, so the last of a quick run of changes never waits for
// a change that may not come.
bool update_due(AppCtx& ctx, bool news) {
  if (!news) return false;
  const auto since_update = ctx.now() - ctx.last_emit;
  if (since_update >= kUpdateInterval) return true;
  if (!ctx.update_owed && ctx.loop) {
    ctx.update_owed = true;
    ctx.loop->call_after(kUpdateInterval - since_update, [&ctx] { announce_owed_update(ctx); });
  }
  return false;
}

// The end of a batch: the position, and the counters when an update is due.
void finish_batch(AppCtx& ctx, uint64_t highest, uint64_t batch_changes, bool rescan) {
  ctx.changes += batch_changes;
  const bool due = update_due(ctx, batch_changes > 0);
  if (highest == 0 && !due) return;
  update_index(ctx, highest, due, rescan);
}

// The monitor gives up on its index, whose stream lost track of the tree: the pages hear
// "rescan-needed", and the back end reads the location again itself.
void give_up_for_a_rescan(AppCtx& ctx, const std::string& why) {
  stderr_log::root_line(ctx.root, why);
  ctx.stop->store(true);
  ctx.ended = true;
  if (ctx.mend) ctx.mend();
  emit_rescan_needed(ctx);
}

// The monitor's entry, while it is still this monitor's own, takes what its stream follows.
void publish_following(const AppCtx& ctx) {
  auto loops = ctx.app.state.run_loops.lock();
  if (const auto it = loops->find(ctx.vol); it != loops->end() && ctx.loop && it->second.loop == ctx.loop->stop_handle())
    it->second.following = ctx.following;
}

// The monitor's entry in `run_loops`, for stop_monitor and for `live`. It is made when the
// monitor is started, only while its flag is unset (so an older monitor never hides a newer one's
// loop), and stops the loop of the entry it replaces; it is taken out at release or at the latest
// when the registration ends, whichever comes first - only while it is still this monitor's own.
class LoopRegistration {
 public:
  LoopRegistration(state::AppState& state, uint32_t vol, const state::SharedFlag& stop, live::StopHandle loop)
      : state_(state), vol_(vol), loop_(std::move(loop)) {
    auto loops = state_.run_loops.lock();
    if (stop->load()) return;
    if (const auto old = loops->find(vol_); old != loops->end()) old->second.loop.stop();
    loops->insert_or_assign(vol_, loop_);
    active_ = true;
  }
  LoopRegistration(const LoopRegistration&) = delete;
  LoopRegistration& operator=(const LoopRegistration&) = delete;
  ~LoopRegistration() { release(); }

  bool active() const { return active_; }

  void release() {
    if (!active_) return;
    active_ = false;
    auto loops = state_.run_loops.lock();
    if (const auto it = loops->find(vol_); it != loops->end() && it->second.loop == loop_) loops->erase(it);
  }

 private:
  state::AppState& state_;
  const uint32_t vol_;
  const live::StopHandle loop_;
  bool active_ = false;
};

// What a monitor holds from the moment it is started until its thread ends: its thread's run
// loop, registered under its volume.
struct Registered {
  Registered(state::AppState& state, uint32_t vol, const state::SharedFlag& stop)
      : registration(state, vol, stop, loop.stop_handle()) {}

  live::RunLoop loop;
  LoopRegistration registration;
};

// The diff state of the monitor's index, built on a thread of its own while the stream places its
// watches (on a large index both take a while, and the state is needed only once the loop runs);
// built when asked for if no thread can be had. `indexes` is held only while what it is built
// from is copied, and as a reader's, so that the views and searches of a fresh scan do not wait
// for the build. An
// index gone meanwhile gets an empty state: the first batch finds it gone and stops the loop.
std::future<DiffState> diff_state_aside(const AppCtx& ctx) {
  const auto build = [&ctx] {
    std::optional<ChildLists::RowParents> source;
    {
      const auto indexes = ctx.app.state.indexes.lock_shared();
      if (const mft::VolumeIndex* index = own_index(*indexes, ctx)) source = ChildLists::RowParents::of(index->rows);
    }
    return source ? build_diff_state(*source) : DiffState{};
  };
  try {
    return std::async(std::launch::async, build);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, build);
  }
}

// The monitor thread's work. `started` tells the caller whether the "started" line was written.
// The registration is taken out before the last line, so whoever reads that line sees it gone.
void follow(const state::App& app, uint32_t vol, std::string root, state::SharedFlag stop, uint64_t since,
            const live::StreamFactory& streams, Mend mend, Registered& registered, bool& started) {
  AppCtx ctx{app, vol, std::move(root), std::move(stop), SteadyClock::now(), {}};
  ctx.mend = std::move(mend);
  {
    auto indexes = app.state.indexes.lock();
    if (!own_index(*indexes, ctx)) return;
  }
  std::future<DiffState> diff = diff_state_aside(ctx);
  live::RunLoop& loop = registered.loop;  // outlives the stream
  LoopRegistration& registration = registered.registration;
  ctx.loop = &loop;
  ctx.last_emit = ctx.now();
  std::unique_ptr<live::EventStream> stream = streams(
      ctx.root, since, kLatencySeconds, [&ctx](const std::vector<live::Event>& batch) { app_callback(ctx, batch); });
  if (!stream) {
    registration.release();
    return stderr_log::root_line(ctx.root, "inotify stream could not be created");
  }
  stream->on_following([&ctx](const live::Following& following) { following_changed(ctx, following); });
  // A monitor told to stop before its stream started starts nothing, but still says that it ended.
  const bool go = !ctx.stop->load();
  if (go && !stream->start(loop)) {
    stream.reset();
    registration.release();
    return stderr_log::root_line(ctx.root, "inotify stream failed to start");
  }
  stderr_log::root_line(ctx.root, "live monitoring started (inotify)");
  started = true;
  if (since == live::kSinceNow) priority::lower_this_thread(priority::Level::kBackground);  // nothing to replay
  ctx.diff = diff.get();
  ctx.diff.unreported = standard_error_file();
  if (go && !ctx.stop->load()) loop.run();
  if (!ctx.ended && !ctx.stop->load()) give_up_for_a_rescan(ctx, "the event stream ended — reading the location again");
  stream.reset();
  registration.release();
  stderr_log::root_line(ctx.root, "live monitoring ended");
}

// No failure may leave the detached thread (it would end the application): the monitor ends
// with its line instead, the stream and the registration undone on the way out.
void run_monitor(state::App app, uint32_t vol, std::string root, state::SharedFlag stop, uint64_t since,
                 live::StreamFactory streams, Mend mend, std::unique_ptr<Registered> registered) {
  bool started = false;
  try {
    follow(app, vol, root, std::move(stop), since, streams, std::move(mend), *registered, started);
  } catch (...) {
    registered->registration.release();
    try {
      stderr_log::root_line(root, started ? "live monitoring ended" : "inotify stream could not be created");
    } catch (...) {
    }
  }
}

}  // namespace

void announce_owed_update(AppCtx& ctx) {
  if (ctx.update_owed) update_index(ctx, 0, true, false);
}

void start_monitor_mac(const state::App& app, state::AppState& state, uint32_t vol, std::string root, uint64_t since,
                       live::StreamFactory streams, Mend mend) {
  const state::SharedFlag flag = state::make_flag();
  {
    auto monitors = state.monitors.lock();
    state::SharedFlag& slot = (*monitors)[vol];
    if (slot) slot->store(true);  // two monitors must never edit one index
    slot = flag;
  }
  try {
    spawn(app, vol, root, flag, since, std::move(streams), std::move(mend));
  } catch (const std::system_error&) {
    // No thread (or no loop for it): no monitor follows the index, and none is listed as live.
    {
      auto monitors = state.monitors.lock();
      if (const auto it = monitors->find(vol); it != monitors->end() && it->second == flag) monitors->erase(it);
    }
    stderr_log::root_line(root, "inotify stream could not be created");
  }
}

void spawn(const state::App& app, uint32_t vol, std::string root, state::SharedFlag stop, uint64_t since,
           live::StreamFactory streams, Mend mend) {
  auto registered = std::make_unique<Registered>(app.state, vol, stop);  // live from here on
  std::thread(run_monitor, app, vol, std::move(root), std::move(stop), since, std::move(streams), std::move(mend),
              std::move(registered))
      .detach();
}

void following_changed(AppCtx& ctx, const live::Following& following) {
  const bool followed_again = ctx.following.folders > 0 && following.folders == 0;
  ctx.following = following;
  publish_following(ctx);
  if (followed_again) stderr_log::root_line(ctx.root, "every folder is followed again");
  if (update_due(ctx, true)) update_index(ctx, 0, true, false);
}

void app_callback(AppCtx& ctx, const std::vector<live::Event>& batch) {
  if (ctx.stop->load()) {
    ctx.ended = true;
    return ctx.loop->stop();
  }
  begin_batch(ctx.diff);
  const ChangeSink sink = change_lines(ctx.root);
  PendingDirs pending;
  uint64_t highest = 0, batch_changes = 0;
  bool caught_up = false, rescan = false;
  for (const live::Event* event : apply_order(batch)) {
    const live::Event& e = *event;
    highest = std::max(highest, e.id);
    if (e.flags & live::kHistoryDone) {
      caught_up = caught_up || !ctx.history_done;
      ctx.history_done = true;
      continue;
    }
    if (e.flags & live::kRootChanged) {
      stderr_log::root_line(ctx.root, "watched root moved or deleted — monitoring ended");
      ctx.ended = true;
      ctx.loop->stop();
      break;
    }
    if (ctx.stop->load() || rescan) break;
    auto indexes = ctx.app.state.indexes.lock();
    mft::VolumeIndex* index = own_index(*indexes, ctx);
    if (!index) {
      indexes.unlock();
      ctx.ended = true;
      return ctx.loop->stop();
    }
    const EventOutcome out = handle_event(*index, ctx.diff, e.path, e.flags, pending, sink);
    if (e.id != 0) index->position = std::max(index->position, e.id);
    indexes.unlock();
    batch_changes += out.changes;
    rescan = rescan || out.rescan;
  }

  if (rescan) {
    pending.clear();
    give_up_for_a_rescan(ctx, "too many dropped events to replay — requesting rescan");
    ctx.loop->stop();
  } else {
    batch_changes += diff_pending_folders(ctx, pending, sink);
  }
  finish_batch(ctx, highest, batch_changes, rescan);
  if (caught_up) {
    priority::lower_this_thread(priority::Level::kBackground);
    stderr_log::root_line(ctx.root, "replay caught up — " + std::to_string(ctx.changes) + " change(s) applied while away");
    state::save_index_async(ctx.app, ctx.vol);
  }
}

}  // namespace monitor_mac
