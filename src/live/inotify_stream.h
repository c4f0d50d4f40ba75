// The event stream on Linux: inotify, one watch per folder.
//
// Two parts: the watcher places the watches and turns the kernel's events into notes per folder
// (inotify_watcher.h); the batcher gives the notes ids and delivers them in batches on the run
// loop (event_batcher.h). This class starts them and connects them to the loop.
//
// Replay. Started from a stored id, the stream checks the change time (ctime, which no program
// can set back) of every folder and of every entry while it places the watches, and reports each
// folder whose own or a child's change time lies at or after the id's time (less a margin), then
// HistoryDone. When the clock cannot vouch for the id it reports MustScanSubDirs on the root
// instead, and its events carry no ids (id 0), so no position taken from them can look trusted.
// A placement that a stop cut short reports no HistoryDone.
//
// Mounts. The stream follows the mount table (mount_source.h): a mount point below the root that
// comes or goes is watched anew and reported changed (inotify_watcher.h), so the index enters a
// file system mounted after the watches were placed, as a scan would.
//
// Folders without a watch. Folders refused a watch for the user's limit or for memory are
// revisited (inotify_watcher.h): every kRevisitInterval on the revisit clock, kRevisitBudget of
// them are read again, their watches tried; at once, their watches alone, whenever watches may
// have been freed (freed_watches.h: another stream of the process gave some back, or this one
// did). A revisit that placed every watch it tried is followed by the next one at once, so the
// folders are followed again as fast as the budget lets, and the cost of a revisit stays bounded
// while the limit holds. The count and its reason go to the owner at each change
// (on_following), the stream's start included; a stream that ends announces its watches freed.
//
// Invariant: the stream's descriptors are in the run loop from a successful start until the
// stream is destroyed, which takes them out before closing them (on the loop's thread).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "live/event_batcher.h"
#include "live/event_ids.h"
#include "live/event_stream.h"
#include "live/freed_watches.h"
#include "live/inotify_watcher.h"
#include "live/mount_points_below.h"
#include "live/mount_source.h"
#include "live/revisit_clock.h"

namespace live {

class InotifyStream final : public EventStream {
 public:
  static constexpr std::chrono::seconds kRevisitInterval{15};
  static constexpr size_t kRevisitBudget = 2048;

  InotifyStream(std::string root, uint64_t since, double latency_seconds, BatchCallback callback,
                EventClock& clock = EventClock::process(),
                InotifyWatcher::AddWatch add_watch = InotifyWatcher::add_watch_by_fd,
                std::unique_ptr<MountSource> mounts = system_mount_source(),
                std::unique_ptr<RevisitClock> revisits = system_revisit_clock());
  ~InotifyStream() override;
  InotifyStream(const InotifyStream&) = delete;
  InotifyStream& operator=(const InotifyStream&) = delete;

  bool start(RunLoop& loop) override;
  void on_following(FollowingCallback callback) override { on_following_ = std::move(callback); }
  // An inotify instance and the timers exist (the user's instance limit may refuse them).
  bool ready() const { return watcher_.ready() && batcher_.ready() && revisits_; }
  Following following() const { return watcher_.following(); }

  // Everything the kernel has reported so far is delivered: its queue is empty and no note
  // waits. Once the disk is still, the index a monitor keeps is then what the disk holds.
  bool idle() const;

  // For measurements: folders watched, and the bytes the map of watches holds.
  size_t watch_count() const { return watcher_.watch_count(); }
  size_t watch_map_bytes() const { return watcher_.memory_bytes(); }

 private:
  void on_readable();
  void on_timer();
  void on_mounts_changed();
  void on_revisit_due();
  void on_watches_freed();
  void revisit(InotifyWatcher::Revisit how);
  void after_read();
  void report_following();

  // Announces the watches freed when the stream goes, after the watcher (declared later, so
  // destroyed first) has closed its instances.
  struct AnnounceFreedAtEnd {
    ~AnnounceFreedAtEnd() { FreedWatches::process().announce(); }
  };

  const std::string root_;
  const uint64_t since_;
  EventClock& clock_;
  AnnounceFreedAtEnd announce_freed_at_end_;
  EventBatcher batcher_;
  InotifyWatcher watcher_;
  const std::unique_ptr<MountSource> mounts_;
  MountPointsBelow mount_points_;
  const std::unique_ptr<RevisitClock> revisits_;
  bool revisit_armed_ = false;
  std::optional<FreedWatches::Listener> freed_;  // while folders go without a watch
  FollowingCallback on_following_;
  Following reported_;
  RunLoop* loop_ = nullptr;  // once started
};

// The factory the application uses.
std::unique_ptr<EventStream> create_inotify_stream(const std::string& root, uint64_t since, double latency_seconds,
                                                   BatchCallback callback);

}  // namespace live
