// The costly half of the checks of a batch's next items, made on worker threads while the item
// before them moves.
//
// A file that relies on a copy is let go only when both, read now, hold the same bytes
// (batch_guard.h). Reading them is most of a check's cost, and the moves wait for nothing else:
// so the next items are opened, compared and held on workers while the batch moves the one before,
// and at each item's move only the cheap half is left: that nothing changed since. That half
// proves it, or the item is checked again from the start at its move:
// - the bytes: both files are held under a read lease (read_lease.h), taken before the read; a
//   lease still unbroken at the move says that nobody opened either file for writing, nor
//   truncated it, since before its bytes were read;
// - the names: both are reached from "/" with no link (link_free_path.h), every folder on the way
//   watched before the name below it was looked up (way_watch.h); no change of those names since
//   says that both paths still lead to those very files;
// - what the batch did meanwhile (a copy that went, or is still to go) is asked at the move, as
//   always.
// An item whose files give no lease (another user's, a network file system, a writer holding
// one open) is found nothing for here, and its whole check is made at its move.
//
// Workers check what they are asked in order; the mover takes an item's finding when it comes
// to it: it waits while a worker is still on it, and takes the item back (none) when no worker
// has started it. A finding is only ever a shortcut to "it may go"; every other answer, and its
// words, come from the check at the move.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/overlay_layers.h"
#include "base/path/trash_rule.h"
#include "features/files/link_free_path.h"
#include "features/files/read_lease.h"
#include "features/files/way_watch.h"

namespace files {

// What an item is checked against.
struct AheadAsk {
  std::string sent;                 // the item as the page sent it (normal spelling)
  std::string target;               // resolved
  std::vector<std::string> copies;  // the copies to try, in order, as named (normal spelling)
  bool empty = false;               // the item needs no copy while it is empty (its audit found it so)
};

// An item found holding its copy's bytes, both open and leased.
struct AheadFinding {
  uint64_t since = 0;  // the watch's moment before either's way was first looked up
  LinkFreeFile item;
  LinkFreeFile copy;          // not open when the item was found empty and needs none
  std::string copy_named;     // the copy as it was named (normal spelling)
  // After the files: the leases go before the descriptors are closed.
  std::optional<ReadLease> item_lease;
  std::optional<ReadLease> copy_lease;
};

class CheckAhead {
 public:
  // For a batch of `items`, on `threads` workers, watching through `watch`.
  CheckAhead(size_t items, unsigned threads, WayWatch& watch, std::shared_ptr<const paths::TrashRule> trash,
             std::shared_ptr<const platform::OverlayLayers> layers);
  ~CheckAhead();
  CheckAhead(const CheckAhead&) = delete;
  CheckAhead& operator=(const CheckAhead&) = delete;

  // Asked of the mover's thread only.
  bool asked(size_t item) const { return asked_[item]; }
  void ask(std::vector<std::pair<size_t, AheadAsk>> asks);
  // The finding for `item`, once; none when it was not asked, not started, or found nothing.
  std::optional<AheadFinding> take(size_t item);
  // A finding taken and done with: its leases are given up and its files closed on a worker.
  void dispose(AheadFinding finding);

 private:
  enum class State { kNone, kQueued, kRunning, kDone, kTaken };
  // One for every item of the batch, most never asked: the finding, large, is kept apart.
  struct Job {
    State state = State::kNone;
    AheadAsk ask;
    std::unique_ptr<AheadFinding> finding;
  };

  void work();
  std::optional<AheadFinding> check(const AheadAsk& ask, LinkFreeFolders& folders) const;

  WayWatch& watch_;
  std::shared_ptr<const paths::TrashRule> trash_;
  std::shared_ptr<const platform::OverlayLayers> layers_;
  std::vector<Job> jobs_;
  std::vector<bool> asked_;  // the mover's own record
  std::deque<size_t> queue_;
  std::vector<AheadFinding> disposed_;
  unsigned idle_ = 0;  // workers waiting for work
  bool stopping_ = false;
  size_t awaited_ = SIZE_MAX;  // the item the mover waits for
  std::mutex mutex_;
  std::condition_variable queued_;  // the workers wait here
  std::condition_variable done_;    // the mover waits here
  std::vector<std::jthread> workers_;
};

}  // namespace files
