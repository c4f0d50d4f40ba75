// The device and inode of a path and of every folder above it, each distinct folder looked at
// once for the life of the object (one batch of moves, one search).
//
// Whether a path lies in a Trash folder or holds the program's data, whatever it is spelled like
// (a bind mount, a second spelling), is told by the identities of the folders on its way. Many
// paths of one batch or search share their folders, so the answers are kept: a folder costs one
// stat however many paths lie in it. What is kept is what the first question found; a folder
// changed afterwards is seen by a later object. Folders are looked at with links followed, as the
// kernel follows them on the way to the path; spellings with U+FFFD reach their bytes on disk
// (base/spelled_path.h). Thread-safe.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/file_key.h"

namespace paths {

class FolderKeys {
 public:
  // The keys of `folder` (normal spelling) and of every folder above it that can be looked at,
  // `folder` first; none for an empty path.
  std::vector<platform::FileKey> up(std::string_view folder);

 private:
  std::optional<platform::FileKey> key_of(const std::string& folder);

  std::mutex mutex_;
  std::unordered_map<std::string, std::optional<platform::FileKey>> known_;
};

}  // namespace paths
