// The inotify instances of one stream: which of them a folder's watch goes on, and the reading of
// their queues.
//
// inotify serialises the watches added to one instance on a lock of the instance's own, held
// while the kernel marks the folder and flags its children's cached entries. With eight threads
// placing the watches of a million-entry tree on one instance, the watch calls spent more time
// waiting for that lock than on their own work (0.9 of their 1.7 s of processor time). A stream
// therefore spreads its watches over a few instances, each with its own lock and queue.
//
// Invariants:
// - A folder's watch goes on the instance that its inode number picks, whichever thread places
//   it and by whichever path: a folder reached again (moved while the watches are placed, or
//   through a bind mount) meets its own watch there (EEXIST under IN_MASK_CREATE), as it would
//   with one instance.
// - Each instance's events are handled in the order it queued them. Between two instances the
//   kernel keeps no order; the one the stream relies on is a rename's: the departure
//   (IN_MOVED_FROM, queued on the old parent's instance) is handled before the arrival
//   (IN_MOVED_TO, on the new parent's) whenever one read holds both. A rename made between the
//   reads of its two queues leaves one half in the read: the queues are then read once more, so
//   that the folder is moved with its watches, not dropped and walked again whole.
//
// How many: one per thread that places watches, at most kMost. The first instance is needed;
// the others come from a budget that all the streams of the process share, a 32nd of the user's
// instance limit (fs.inotify.max_user_instances, 128 by default: 4), as every location has a
// stream of its own and other programs need instances too; they are done without when the
// budget is spent or the kernel refuses them.
#pragma once

#include <sys/inotify.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "base/unique_fd.h"

namespace live {

class WatchInstances {
 public:
  static constexpr unsigned kMost = 8;
  // How many instances a stream asks for on this machine.
  static unsigned wanted();
  // read(2) on an instance; tests put one that acts between two reads in its place.
  using ReadQueue = std::function<ssize_t(int fd, void* buffer, size_t size)>;

  explicit WatchInstances(unsigned count = wanted(), ReadQueue read = system_read);
  ~WatchInstances();
  WatchInstances(const WatchInstances&) = delete;
  WatchInstances& operator=(const WatchInstances&) = delete;

  // At least one instance exists (the user's instance limit may refuse even one).
  bool ready() const { return !fds_.empty(); }
  uint32_t size() const { return uint32_t(fds_.size()); }
  int fd(uint32_t instance) const { return fds_[instance].get(); }
  // The instance that the folder with this inode number is watched on.
  uint32_t of_inode(uint64_t ino) const;

  using Handler = std::function<void(uint32_t instance, const struct inotify_event& event)>;
  // Reads every queue until it is empty, then hands each event read to `handle`, in the order
  // above. Gives the real time (microseconds) before which every event queued has been read, or
  // nullopt when a queue could not be read to its end.
  std::optional<uint64_t> read_all(const Handler& handle) const;

 private:
  static ssize_t system_read(int fd, void* buffer, size_t size);
  std::optional<uint64_t> read_each(std::vector<std::vector<char>>& queued) const;
  std::optional<uint64_t> read_queue(int fd, std::vector<char>& out) const;

  const ReadQueue read_;
  std::vector<platform::UniqueFd> fds_;
};

}  // namespace live
