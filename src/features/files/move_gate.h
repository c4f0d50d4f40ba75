// The one gate every move to the Trash of the process goes through, and what went through it.
//
// Two tabs, two windows and a second launch (which hands its work to the first instance) all
// reach the same process, so one lock here serialises every batch: a batch's checks and moves
// run while no other batch moves anything, and what one batch relies on cannot be taken by
// another between its check and its move. The record of what was moved lets a later check know
// that a path, or a file by device and inode, is already on its way out, even where a program put
// something back at the same place.
//
// The lock is taken before any lock of the application state and is never requested while one
// is held. The record only grows, one path and one identity per moved item, for the life of the
// process.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/file_key.h"
#include "base/path/path_rules.h"

namespace files {

// Whether `path` or a folder it lies in is one of `folders` (paths in their normal spelling, in a
// set that looks up a string_view).
template <typename Folders>
bool at_or_below_one_of(const Folders& folders, std::string_view path) {
  for (std::string_view at = path; !at.empty(); at = paths::parent_of(at))
    if (folders.contains(at)) return true;
  return false;
}

class MoveGate {
 public:
  // The process's gate.
  static MoveGate& process();

  // Held for a whole batch.
  std::unique_lock<std::mutex> enter() { return std::unique_lock(lock_); }

  // What a batch moved (its path as resolved, a normal spelling). Called with the gate held.
  void record(const std::string& path, const platform::FileKey* key);

  // Whether `path` (normal spelling) was moved, or lies in a folder that was. Called with the
  // gate held.
  bool moved_path(std::string_view path) const { return at_or_below_one_of(paths_, path); }
  bool moved_key(const platform::FileKey& key) const { return keys_.contains(key); }

 private:
  std::mutex lock_;
  std::set<std::string, std::less<>> paths_;
  std::unordered_set<platform::FileKey, platform::FileKeyHash> keys_;
};

}  // namespace files
