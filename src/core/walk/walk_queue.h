// The shared work queue of one walk: the folders waiting to be read, first in first out.
//
// `pending` counts the folders that are queued or being read. A worker raises it by the number
// of a folder's subfolders before they become visible and lowers it by one only after that
// folder's rows are gathered, so it reaches 0 exactly when the walk is over and no worker can
// see 0 while work remains. An idle worker sleeps on a condition variable instead of spinning,
// so it leaves the core to the workers that read; all of them wake and end when pending
// reaches 0. The mutex guards only the list and is held only to take or append items, never
// while a folder is read.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/walk/folder_reader.h"

namespace walk {

// A folder waiting to be read.
struct FolderItem {
  uint64_t frn = 0;
  uint64_t dev = 0;      // the folder's device, to tell which of its subfolders are mounts
  std::string path;      // the whole path, as bytes
  size_t name_at = 0;    // where the folder's own name starts in path
  std::shared_ptr<const OpenFolder> parent;  // the parent kept open for it, or null: open by path
  unsigned retries = 0;  // times sent back to the queue for want of descriptors

  FolderRef ref() const {
    if (parent) return {parent->fd(), path.c_str() + name_at, path};
    return {AT_FDCWD, path.c_str(), path};
  }
};

class WalkQueue {
 public:
  explicit WalkQueue(FolderItem first);

  // Moves the front item into `out`, waiting while the queue is empty and work remains. False
  // when the walk is over.
  bool pop(FolderItem& out);

  // Appends the subfolders of a folder that is being read, in order, moving them out of
  // `items` (left empty).
  void push(std::vector<FolderItem>& items);

  // A popped folder is done: its rows are gathered and its subfolders pushed.
  void finish_one();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<FolderItem> items_;  // under mutex_
  size_t idle_ = 0;               // workers waiting in pop, under mutex_
  std::atomic<uint64_t> pending_{1};
};

}  // namespace walk
