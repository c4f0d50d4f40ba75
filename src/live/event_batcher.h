// The events of an inotify stream on their way out: merged per folder, given ids, delivered in
// batches.
//
// Events. A change is noted for the folder (a node of the watch tree) that holds it; the notes of
// one folder merge until they are delivered, and a batch lists its folders in the order they were
// first noted. A folder that leaves the tree before delivery is left out.
//
// Ids. A note's id is issued when its folder is first noted, from the moment the kernel's queue
// was last seen empty: every change not yet applied when an index reaches an id was queued after
// that id's time, which is what a replay from a stored id relies on (event_ids.h). Id 0 means
// "no id": the event may not move a stored position. Notes get id 0
//  - during a replay, until its HistoryDone: the folders it reports changed long before the
//    moment their ids would name, so only the HistoryDone that follows them all vouches for it;
//  - from the moment the ids are withheld for good: after a replay that the clock could not vouch
//    for, or once folders go unwatched (the watch limit). A position stored then stays at what was
//    really followed, and the next start's replay recovers what was missed.
// Ids other than 0 ascend.
//
// Delivery. The first note after a quiet period (no delivery within the latency) is delivered
// at once; later ones wait until a latency has passed since the previous delivery. An empty
// batch is not delivered and does not count as a delivery.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "live/event_ids.h"
#include "live/event_stream.h"
#include "live/folder_access.h"

namespace live {

class EventBatcher {
 public:
  using SteadyClock = std::chrono::steady_clock;
  // The path of a folder as the index spells it, asked at delivery.
  using PathOf = std::function<std::string(uint32_t node)>;

  EventBatcher(SteadyClock::duration latency, BatchCallback callback, EventClock& clock, PathOf path_of);
  // The timer exists (the user's instance limits may refuse one).
  bool ready() const { return timer_.valid(); }
  int timer_fd() const { return timer_.get(); }

  void note(uint32_t node, uint32_t flags);
  // The folder left the tree: its pending note is dropped.
  void drop(uint32_t node);
  // The kernel's queue was seen empty at this real time (us).
  void queue_seen_empty(uint64_t at_us) { queue_empty_at_ = at_us; }

  // A replay begins: notes get id 0 until note_history_done.
  void begin_replay() { replaying_ = true; }
  void note_history_done(const std::string& root_path);
  // No later note will vouch for a position.
  void withhold_ids() { withheld_ = true; }

  // After new notes: delivers at once after a quiet period, else arms the timer.
  void schedule();
  // Delivers what is pending from the run loop, as soon as it runs.
  void deliver_soon();
  // The timer expired: reads it; the caller then reads the kernel's queue and delivers.
  void timer_fired();
  void deliver();
  // Notes wait for delivery.
  bool has_pending() const { return !pending_.empty(); }

 private:
  static constexpr uint32_t kHistoryDoneNode = UINT32_MAX;
  static constexpr uint32_t kDroppedNode = UINT32_MAX - 1;

  struct Pending {
    uint32_t node;
    uint32_t flags;
    uint64_t id;
  };

  uint64_t next_id(bool vouches);
  void arm_timer(SteadyClock::duration delay);

  const SteadyClock::duration latency_;
  const BatchCallback callback_;
  EventClock& clock_;
  const PathOf path_of_;
  UniqueFd timer_;

  std::vector<Pending> pending_;                     // in the order first noted
  std::unordered_map<uint32_t, size_t> pending_at_;  // node -> its entry in pending_
  std::string history_done_path_;
  uint64_t last_id_ = 0;
  uint64_t queue_empty_at_ = 0;
  bool replaying_ = false;
  bool withheld_ = false;
  std::optional<SteadyClock::time_point> last_delivery_;  // none before the first
  bool timer_armed_ = false;
};

}  // namespace live
