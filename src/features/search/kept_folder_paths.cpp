/*
 * Keeps a few FolderPaths between fetch_results calls. take removes the newest shelf of the same
 * set version that still serves the index, else builds a fresh one. give_back drops stale shelves,
 * appends its own, then evicts the oldest past kShelves or kKeptBytes.
 */
#include "features/search/kept_folder_paths.h"

#include <algorithm>
#include <utility>

namespace search {

mft::FolderPaths KeptFolderPaths::take(const mft::VolumeIndex& index, uint64_t set_version) {
  if (index.change_stamp != 0) {
    const std::lock_guard hold(mutex_);
    for (auto shelf = shelves_.rbegin(); shelf != shelves_.rend(); ++shelf) {
      if (shelf->set_version != set_version || !shelf->paths.serves(index)) continue;
      mft::FolderPaths paths = std::move(shelf->paths);
      // std::next(shelf).base() is the forward iterator to the element `shelf` names.
      shelves_.erase(std::next(shelf).base());
      return paths;
    }
  }
  return mft::FolderPaths(index);
}

void KeptFolderPaths::give_back(mft::FolderPaths paths, uint64_t set_version) {
  if (paths.stamp() == 0) return;
  std::vector<Shelf> dropped;  // freed after the lock is let go
  const std::lock_guard hold(mutex_);
  const auto stale = [&](const Shelf& shelf) {
    return shelf.set_version != set_version ||
           (shelf.paths.index() == paths.index() && shelf.paths.stamp() != paths.stamp());
  };
  for (Shelf& shelf : shelves_)
    if (stale(shelf)) dropped.push_back(std::move(shelf));
  std::erase_if(shelves_, stale);  // a moved-from shelf keeps its keys
  shelves_.push_back({set_version, std::move(paths)});
  size_t bytes = 0;
  for (const Shelf& shelf : shelves_) bytes += shelf.paths.memory_bytes();
  // For example, a fifth shelf pushes the count past kShelves and evicts the oldest even when the
  // total stays under kKeptBytes.
  while (!shelves_.empty() && (shelves_.size() > kShelves || bytes > kKeptBytes)) {
    bytes -= shelves_.front().paths.memory_bytes();
    dropped.push_back(std::move(shelves_.front()));
    shelves_.erase(shelves_.begin());
  }
}

KeptFolderPaths& kept_folder_paths() {
  static KeptFolderPaths kept;
  return kept;
}

}  // namespace search
