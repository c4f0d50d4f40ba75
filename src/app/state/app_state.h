// The one process-wide state record of the application.
//
// Made once at start-up, before the shell, by create(), and never destroyed: detached threads
// (cache saves, live monitors, the restore) keep a reference to it until the process ends, so
// it must outlive every one of them, exit included. It cannot be made on the stack, copied,
// replaced or reset; tests make short-lived states through a factory of their own once their
// threads are joined. Commands get it from the shell; threads that outlive a command reach it
// through the application handle (events.h). Each field but the two counters sits behind a
// mutex of its own (a read-write one: a long reader of `indexes` - a cache save making its
// bytes, a monitor copying its rows' parents - and the folder listing take it as readers, so
// that the listing never waits for them); users lock what they need for as long as they need
// it, in the order of lock_order.h:
//   indexes, monitors, run_loops, results; agg_cache before parent_cache; cache_errors after
//   them; the cancel tokens and `scans` alone; the settings lock innermost (taken under `indexes`, never the other way round).
// No state lock is held while waiting for a thread, a child process or the user.
//
// Volume ids start at 1 and are never reused within a process; 0 is never a volume id.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/reply/answer.h"
#include "app/state/guarded.h"
#include "core/mft/u64_map.h"
#include "core/mft/volume_index.h"
#include "core/util/big_array.h"
#include "live/event_stream.h"
#include "live/run_loop.h"

namespace state {

// A flag that one thread sets and others poll, shared by reference count: a live monitor's stop
// flag, or the cancel flag of a content search or folder audit.
using SharedFlag = std::shared_ptr<std::atomic<bool>>;

inline SharedFlag make_flag() { return std::make_shared<std::atomic<bool>>(false); }

// The stored result set: (volume id, row number) pairs in their current order.
using ResultSet = std::vector<std::pair<uint32_t, uint32_t>>;

// The stored result set with the version of its last replacement. Every replacement, emptying
// included, raises the version (a re-sort does not: it keeps the same references), so that work
// begun on one set - a content search - can tell that a newer set has taken its place; and sets
// the cancel flag of the work begun on it, so that such work stops at once rather than finish
// for nothing.
struct StoredResults {
  ResultSet refs;
  uint64_t version = 0;
  SharedFlag narrowing;  // the cancel flag of the content search begun on this set; null: none
};

// Parent row of every row of one index (kNoParentRow for rows under the root, rows whose parent
// is not in the index, and a row whose own frn is 5), with the state of the index it was built
// for: volume id, row count and change stamp (mft::VolumeIndex::change_stamp, raised by every
// edit, installation and re-flag, so a tombstone or an index installed anew with the same row
// count never reuses a stale list).
inline constexpr uint32_t kNoParentRow = UINT32_MAX;
struct ParentCache {
  uint32_t vol = 0;
  size_t rows = 0;
  uint64_t change_stamp = 0;
  std::shared_ptr<const std::vector<uint32_t>> parents;
};

// What filtered folder aggregates were computed for: one state of one index (as for the parent
// list) and the age and size filters of the request.
struct AggKey {
  uint32_t vol = 0;
  size_t rows = 0;
  uint64_t change_stamp = 0;
  std::optional<uint32_t> older_days;
  std::optional<uint32_t> younger_days;
  std::optional<uint64_t> min_bytes;

  bool operator==(const AggKey&) const = default;
};

// The last filtered folder aggregate, one value per row. sizes: a folder's summed alloc of the
// passing files below it, a passing file's own alloc, else 0. newest: the greatest mtime of the
// passing files counted into the row, kNoNewest when none was. total: alloc of every passing file.
inline constexpr int64_t kNoNewest = INT64_MIN;
struct AggCache {
  AggKey key;
  util::BigArray<uint64_t> sizes;  // first touched by the threads of the pass that fills them
  util::BigArray<int64_t> newest;
  uint64_t total = 0;
};

// A monitor thread's entry: the handle that stops its loop, and the folders its stream does not
// follow, as the thread last told them.
struct MonitorLoop {
  MonitorLoop(live::StopHandle loop) : loop(std::move(loop)) {}  // NOLINT: a loop is its entry

  live::StopHandle loop;
  live::Following following;
};

class AppState {
 public:
  using IndexMap = std::map<uint32_t, mft::VolumeIndex>;
  using MonitorMap = std::map<uint32_t, SharedFlag>;
  using RunLoopMap = std::map<uint32_t, MonitorLoop>;

  // The state of this process, in its initial values. Deliberately leaked (see above).
  static AppState& create() { return *new AppState(); }

  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  Guarded<IndexMap> indexes{LockRank::kIndexes};           // installed indexes by volume id
  Guarded<MonitorMap> monitors{LockRank::kMonitors};       // stop flag of each live monitor
  Guarded<RunLoopMap> run_loops{LockRank::kRunLoops};      // stops each monitor thread's loop
  Guarded<StoredResults> results{LockRank::kResults};      // the last search's result set
  Guarded<SharedFlag> content_token{LockRank::kContentToken};  // null when no content search runs
  Guarded<SharedFlag> audit_token{LockRank::kAuditToken};      // null when no folder audit runs
  Guarded<SharedFlag> hash_token{LockRank::kHashToken};        // shared by the running hash_paths; null: none made
  std::atomic<uint64_t> space_gen{0};  // newest disk-space view generation; only ever raised
  Guarded<std::optional<ParentCache>> parent_cache{LockRank::kParentCache};
  Guarded<std::optional<AggCache>> agg_cache{LockRank::kAggCache};
  // Why the last cache save of a volume failed; no entry once a save of it succeeds. Such an
  // index lives in memory only and is gone after a restart.
  Guarded<std::map<uint32_t, std::string>> cache_errors{LockRank::kCacheErrors};
  // The scans that run now, by root, each with its answer to come: a scan of the same root asked
  // for meanwhile waits for that answer instead of walking again (features/scan/scan_once.h).
  Guarded<std::map<std::string, std::shared_future<reply::Answer>>> scans{LockRank::kScans};
  std::atomic<uint32_t> next_vol{1};  // the next volume id to hand out

 private:
  friend struct AppStateForTests;
  AppState() = default;
};

// Puts a fresh flag (the one given, or a new one) into a job's cancel token and sets the flag it
// replaces, so that starting a job cancels the one before it. Answers the fresh flag.
inline SharedFlag replace_flag(Guarded<SharedFlag>& token, SharedFlag flag = make_flag()) {
  auto held = token.lock();
  if (*held) (*held)->store(true);
  *held = flag;
  return flag;
}

// Puts `flag` into a job's cancel token and answers the flag it replaces, left as it is: for a
// job that starts before it knows whether it goes ahead, and stops the job before it only then
// (settle_replaced), so that one refused leaves the running job alone.
inline SharedFlag swap_in_flag(Guarded<SharedFlag>& token, SharedFlag flag) {
  auto held = token.lock();
  std::swap(*held, flag);
  return flag;
}

// After swap_in_flag(token, own) answered `replaced`: a job that goes ahead sets `replaced`, as
// replace_flag would have at once. A refused one puts it back while the token still holds its
// own flag; when another job or a cancel has taken the token since, the replaced job stops too.
inline void settle_replaced(Guarded<SharedFlag>& token, const SharedFlag& own, const SharedFlag& replaced,
                            bool going_ahead) {
  auto held = token.lock();
  if (!going_ahead && *held == own) {
    *held = replaced;
    return;
  }
  if (replaced) replaced->store(true);
}

// The flag that the running jobs of one token share: the one it holds, or a fresh one put there
// when it holds none, so that starting a job stops none. Setting the held flag stops them all;
// cancel_token also takes it out, so that the jobs started after it run.
inline SharedFlag shared_flag(Guarded<SharedFlag>& token) {
  auto held = token.lock();
  if (!*held) *held = make_flag();
  return *held;
}

// Sets the flag the token holds, if any, and empties the token: the job or jobs under it stop.
inline void cancel_token(Guarded<SharedFlag>& token) {
  auto held = token.lock();
  if (*held) (*held)->store(true);
  held->reset();
}

// Sets the cancel flag of every job that runs, so that long work stops at its next check: the
// way the exit asks it to end. Every job's token is listed here and nowhere else.
inline void cancel_running_jobs(AppState& state) {
  for (Guarded<SharedFlag>* token : {&state.content_token, &state.audit_token, &state.hash_token}) {
    const auto held = token->lock();
    if (*held) (*held)->store(true);
  }
}

}  // namespace state
