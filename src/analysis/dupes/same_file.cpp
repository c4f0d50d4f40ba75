/*
 * Marks each path of a list that names the same file as an earlier path, comparing the
 * device-and-inode keys an identity function returns; the first path of each file and any path
 * with no identity stay unmarked.
 */
#include "analysis/dupes/same_file.h"

#include <sys/stat.h>

#include <algorithm>

namespace dupes {

std::optional<FileKey> system_file_identity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileKey{st.st_dev, st.st_ino};
}

std::vector<bool> repeated_files(std::span<const std::string> paths, const FileIdentity& identity) {
  std::vector<bool> repeated(paths.size(), false);
  std::vector<FileKey> seen;  // groups list at most a hundred files: a scan is cheap
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::optional<FileKey> key = identity(paths[i]);
    if (!key) continue;
    if (std::find(seen.begin(), seen.end(), *key) != seen.end()) repeated[i] = true;
    else seen.push_back(*key);
  }
  return repeated;
}

}  // namespace dupes
