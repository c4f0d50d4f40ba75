/*
 * up() walks from a folder through parent_of to the root and asks key_of for each spelling; key_of
 * caches every stat result under the mutex, failures too, so each spelling is looked at once.
 */
#include "base/path/folder_keys.h"

#include <sys/stat.h>

#include "base/path/path_rules.h"
#include "base/spelled_path.h"

namespace paths {

std::vector<platform::FileKey> FolderKeys::up(std::string_view folder) {
  std::vector<platform::FileKey> keys;
  // "/a/b" gives "/a/b", "/a", "/"; parent_of("/") is empty and ends the walk.
  for (std::string_view at = folder; !at.empty(); at = parent_of(at))
    if (const std::optional<platform::FileKey> key = key_of(std::string(at))) keys.push_back(*key);
  return keys;
}

std::optional<platform::FileKey> FolderKeys::key_of(const std::string& folder) {
  {
    const std::lock_guard lock(mutex_);
    if (const auto known = known_.find(folder); known != known_.end()) return known->second;
  }
  // The lock is not held during stat; if two threads look at one folder, emplace keeps the first
  // answer stored.
  struct stat st {};
  std::optional<platform::FileKey> key;
  if (platform::stat_spelled(folder, st, true) == 0) key = platform::FileKey{st.st_dev, st.st_ino};
  const std::lock_guard lock(mutex_);
  known_.emplace(folder, key);
  return key;
}

}  // namespace paths
