/*
 * Decides which members of a group are no separate copy. system_file_identity sorts each path into
 * a trashed path, a symbolic link, a file identity (device, inode) or nothing. not_copies then
 * marks links, trashed paths and every later repeat of an identity already met, so two hard links
 * to one file count once.
 */
#include "features/analysis/dupes/same_file.h"

#include <sys/stat.h>

#include <unordered_set>

#include "features/analysis/audit/trash_folders.h"
#include "base/spelled_path.h"

namespace dupes {

namespace {

struct KeyHash {
  size_t operator()(const FileKey& key) const {
    return std::hash<uint64_t>{}(uint64_t(key.ino) ^ (uint64_t(key.dev) * 0x9E3779B97F4A7C15ULL));
  }
};

}  // namespace

PathIdentity system_file_identity(const std::string& path) {
  static const audit::TrashFolders trash = audit::TrashFolders::system();
  if (trash.contains(path)) return PathIdentity::in_trash();
  struct stat st {};
  if (platform::stat_spelled(path, st, false) != 0) return {};
  // This test can only succeed when the stat above did not follow a final link.
  if (S_ISLNK(st.st_mode)) return PathIdentity::symbolic_link();
  return FileKey{st.st_dev, st.st_ino};
}

std::vector<bool> not_copies(std::span<const PathIdentity> members) {
  std::vector<bool> out(members.size(), false);
  std::unordered_set<FileKey, KeyHash> seen;
  for (size_t i = 0; i < members.size(); ++i) {
    // The first path of each identity stays unmarked; only its repeats are marked.
    if (members[i].link || members[i].trashed) out[i] = true;
    else if (members[i].file && !seen.insert(*members[i].file).second) out[i] = true;
  }
  return out;
}

}  // namespace dupes
