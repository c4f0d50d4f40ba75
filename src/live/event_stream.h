// The file-system event stream of one indexed root: which folders changed, in batches.
//
// This is what the live monitor and the console replay need of the system's event service:
//  - for one root, batches of folder-level events, each with the folder's path spelled exactly
//    as the index spells it below its root (names decoded as UTF-8, invalid sequences replaced
//    by U+FFFD), flags, and an id; ids other than 0 ascend within a stream, and id 0 marks an
//    event that may not move a stored position (the stream cannot vouch for what came before);
//  - a start from a stored id: first the folders changed since then, then one event flagged
//    HistoryDone; or, where the stream cannot show that it saw everything since then, one
//    MustScanSubDirs event for the root before the HistoryDone;
//  - the current id (current_event_id) and the volume's history identity (monitor_mac::uuid_hash);
//  - a stop from any thread: stopping the run loop that the stream is scheduled on;
//  - how many folders of the tree it cannot follow and why (Following), told each time that
//    changes, on the run loop's thread (or in start(), before it returns).
// Batches are delivered by the run loop's thread, one callback per batch, never two at once.
// The first event after a quiet period is delivered at once; what follows it within the latency
// is grouped into the next batch.
//
// On Linux the stream is inotify (inotify_stream.h); tests use a fake.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "live/run_loop.h"

namespace live {

// Flags of an event; the directory diffing reads MustScanSubDirs too.
inline constexpr uint32_t kMustScanSubDirs = 0x01;  // what happened below the folder is not known
inline constexpr uint32_t kHistoryDone = 0x10;      // the replay from the stored id is complete
inline constexpr uint32_t kRootChanged = 0x20;      // the root was deleted, moved or unmounted
// The folder arrived here by a move: what lies below it is its own content, which the index may
// hold under this path for the folder that was here before (a name freed and taken again between
// two reads), so it is read again whole. Never a reason for a rescan.
inline constexpr uint32_t kMovedIn = 0x800;

// The `since` that starts from the present moment, without a replay.
inline constexpr uint64_t kSinceNow = UINT64_MAX;

struct Event {
  std::string path;
  uint32_t flags = 0;
  uint64_t id = 0;
};

using BatchCallback = std::function<void(const std::vector<Event>& batch)>;

// Why folders of the tree have no watch: the user's watch limit is reached (ENOSPC), or the
// kernel has no memory for more (ENOMEM). The folders are tried again and, until they are
// watched, read again at an interval (inotify_watcher.h): their changes come late.
enum class Unwatched : uint8_t { kNone, kWatchLimit, kNoMemory };

// The folders of the tree that the stream does not follow now; none when `folders` is 0.
struct Following {
  uint64_t folders = 0;
  Unwatched why = Unwatched::kNone;

  bool operator==(const Following&) const = default;
};

using FollowingCallback = std::function<void(const Following& following)>;

class EventStream {
 public:
  virtual ~EventStream() = default;
  // Schedules the stream on `loop` and starts it. False when it cannot start; the stream then
  // delivers nothing.
  virtual bool start(RunLoop& loop) = 0;
  // Where the stream tells each change of what it follows; set before start(). A stream that
  // follows every folder it is given never calls it.
  virtual void on_following(FollowingCallback) {}
};

// What the monitor and the replay create their streams with; tests pass a fake. None when no
// stream can be created for the root.
using StreamFactory = std::function<std::unique_ptr<EventStream>(const std::string& root, uint64_t since,
                                                                 double latency_seconds, BatchCallback callback)>;

}  // namespace live
