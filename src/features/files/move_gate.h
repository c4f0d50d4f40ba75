// The one gate every move to the Trash goes through, for every process on the same home, and
// what went through it.
//
// Two tabs, two windows and a second launch (which hands its work to the first instance) reach
// the same process; but a launch that cannot find the first (another runtime folder, a `su`
// shell, cron) runs as a second program on the same home. So the gate is two locks, always taken
// in this order: the process's mutex, then an exclusive `flock` on ".trash.lock" in the
// application folder, and both are held for a whole batch: a batch's checks and moves run while
// no other batch of any process of that folder moves anything, and what one batch relies on
// cannot be taken by another between its check and its move. The lock file is created 0600 and
// refused when it is a link or another user's; one that was replaced while we waited for it is
// opened again, so that two processes never hold locks on two different files.
//
// The record of what was moved lets a later check know that a path, or a file by device and
// inode, is already on its way out, even where a program put something back at the same place.
// It is shared with the other processes of the folder (moved_record.h): the holder of the lock
// takes in what they moved since it last held it. Without a usable application folder the
// mutex and the record of this process alone stay, and standard error says so once.
//
// The gate is taken before any lock of the application state and is never requested while one
// is held. The record only grows, one path and one identity per moved item.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/file_key.h"
#include "base/path/path_rules.h"
#include "base/unique_fd.h"
#include "features/files/moved_record.h"

namespace files {

// Paths looked up by a string_view, as at_or_below_one_of asks them, by hash: a batch asks for
// every folder above each of its items.
struct PathHash {
  using is_transparent = void;
  size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
};
using PathSet = std::unordered_set<std::string, PathHash, std::equal_to<>>;
template <typename Value>
using PathMap = std::unordered_map<std::string, Value, PathHash, std::equal_to<>>;

// Whether `path` or a folder it lies in is one of `folders` (paths in their normal spelling, in a
// set that looks up a string_view).
template <typename Folders>
bool at_or_below_one_of(const Folders& folders, std::string_view path) {
  for (std::string_view at = path; !at.empty(); at = paths::parent_of(at))
    if (folders.contains(at)) return true;
  return false;
}

inline constexpr const char* kMoveLockName = ".trash.lock";
inline constexpr const char* kMovedRecordName = ".trash.moved";

class MoveGate {
 public:
  // The process's gate, shared through the application folder.
  static MoveGate& process();

  // A gate of this process alone (tests, benchmarks).
  MoveGate() = default;
  // A gate shared with every process that uses `folder`; none: there is no folder to share it
  // through, which standard error hears at the first entry. `write` writes the shared record.
  explicit MoveGate(std::optional<std::filesystem::path> folder, RecordWrite write = ::pwrite);
  MoveGate(const MoveGate&) = delete;
  MoveGate& operator=(const MoveGate&) = delete;

  // The gate held: released in the reverse order of taking, the file lock first.
  class Entry {
   public:
    explicit Entry(std::unique_lock<std::mutex> mutex) : mutex_(std::move(mutex)) {}
    void hold_file(platform::UniqueFd file) { file_ = std::move(file); }

   private:
    std::unique_lock<std::mutex> mutex_;
    platform::UniqueFd file_;
  };

  // Held for a whole batch. Takes in what other processes moved meanwhile.
  [[nodiscard]] Entry enter();

  // What a batch moved (its path as resolved, a normal spelling). Called with the gate held. Why
  // the other processes could not be told (the shared record not written: a full disk), or none;
  // this process knows it all the same.
  [[nodiscard]] std::optional<std::string> record(const std::string& path, const platform::FileKey* key);

  // Whether `path` (normal spelling) was moved, or lies in a folder that was. Called with the
  // gate held.
  bool moved_path(std::string_view path) const { return at_or_below_one_of(paths_, path); }
  bool moved_key(const platform::FileKey& key) const { return keys_.contains(key); }

 private:
  platform::UniqueFd lock_file();
  void take_in_shared();
  void alone(const std::string& why);

  std::mutex lock_;
  bool shared_ = false;                          // shared with other processes (until it fails)
  std::optional<std::filesystem::path> folder_;  // where the lock and the record are
  RecordWrite write_ = ::pwrite;
  std::optional<MovedRecord> record_;            // opened at the first entry
  PathSet paths_;
  std::unordered_set<platform::FileKey, platform::FileKeyHash> keys_;
};

}  // namespace files
