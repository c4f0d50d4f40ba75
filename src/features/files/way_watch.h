// Whether any name on the way to a file changed since a moment: the batch's inotify watch on
// every folder its checks walked through.
//
// A check made ahead of a move (check_ahead.h) found the item and its copy at their paths, each
// reached with no link from "/". For that to hold at the move, no folder on either way may have
// lost, gained or swapped the name that leads on: a rename, a deletion, a link put in a folder's
// place, a file replaced by another. Every such change on a local file system passes through the
// kernel's notification hooks, so a watch on each folder, placed before the name below it is
// looked up, sees it. A watch is placed through the folder's open descriptor, so it is on the
// folder that was walked, not on whatever its path names by then. The watch also ends with the
// folder (deleted, or its file system unmounted), and the queue may overflow; each counts as a
// change of everything it could hide. Mounts are no names: a change of the mount table counts as
// a change of everything too.
//
// Changes are numbered as they are read: a moment is the number reached so far (`now`), and a
// change read later than a moment is after it, or shortly before and counted against it all the
// same. The walkers (any thread) place watches and take moments; the thread that moves reads the
// changes and asks.
//
// Closing an inotify instance waits in the kernel until its watches are freed, a grace period of
// the notification hooks (tens of milliseconds on a busy machine). Nothing waits for that after
// the batch, so the instance is closed on a thread of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/mount_table.h"
#include "base/unique_fd.h"

namespace files {

// One name looked up in a watched folder on the way to a file.
struct WayStep {
  int watch = -1;  // the folder's watch; -1: it could not be watched
  std::string name;
};
using Way = std::vector<WayStep>;

class WayWatch {
 public:
  WayWatch();
  ~WayWatch();
  WayWatch(const WayWatch&) = delete;
  WayWatch& operator=(const WayWatch&) = delete;

  // Whether watches can be placed at all (an inotify instance was had).
  bool usable() const { return fd_.valid(); }
  // Watches the folder open on `folder_fd`; its watch, or -1.
  int watch(int folder_fd);
  // The moment now.
  uint64_t now() const { return read_.load(); }
  // Whether a name of one of `ways` changed since `since`, or could have (one thread only).
  bool changed_since(uint64_t since, std::initializer_list<const Way*> ways);

 private:
  void read_changes();
  uint64_t mark() { return read_.fetch_add(1) + 1; }

  platform::UniqueFd fd_;
  platform::MountTableChanges mounts_;
  std::atomic<uint64_t> read_{0};
  uint64_t everything_ = 0;                       // an overflow, a mount or unmount
  std::unordered_map<int, uint64_t> ended_;       // watches that ended, or whose folder moved
  std::unordered_map<std::string, uint64_t> names_;  // by watch and name
};

}  // namespace files
