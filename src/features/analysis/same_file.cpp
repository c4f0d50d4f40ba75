#include "features/analysis/same_file.h"

#include <sys/stat.h>

#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "base/path/path_rules.h"
#include "base/spelled_path.h"

namespace analysis {

namespace {

// Which folders on the way to the paths asked are a Trash folder by their device and inode, or
// lie in one: kept for the life of one identity (one search), so that every distinct folder
// costs one stat however many members lie in it. Shared by the threads that ask.
class TrashFolders {
 public:
  explicit TrashFolders(std::shared_ptr<const paths::TrashRule> trash) : trash_(std::move(trash)) {}

  // Whether `folder` (normal spelling) or a folder above it is a Trash folder.
  bool in_trash(std::string_view folder) {
    if (folder.empty()) return false;
    const std::string key(folder);
    {
      const std::lock_guard lock(mutex_);
      if (const auto known = known_.find(key); known != known_.end()) return known->second;
    }
    const bool in = is_trash_folder(key) || (folder != "/" && in_trash(paths::parent_of(folder)));
    const std::lock_guard lock(mutex_);
    known_.emplace(key, in);
    return in;
  }

 private:
  bool is_trash_folder(const std::string& folder) const {
    struct stat st {};
    return platform::stat_spelled(folder, st, true) == 0 && trash_->is_trash(FileKey{st.st_dev, st.st_ino});
  }

  const std::shared_ptr<const paths::TrashRule> trash_;
  std::mutex mutex_;
  std::unordered_map<std::string, bool> known_;
};

}  // namespace

FileIdentity file_identity(std::shared_ptr<const paths::TrashRule> trash) {
  auto folders = std::make_shared<TrashFolders>(trash);
  return [trash = std::move(trash), folders = std::move(folders)](const std::string& path) -> PathIdentity {
    if (trash->contains(path)) return PathIdentity::in_trash();
    struct stat st {};
    if (platform::stat_spelled(path, st, false) != 0) return {};
    if (S_ISLNK(st.st_mode)) return PathIdentity::symbolic_link();
    if (folders->in_trash(paths::parent_of(path))) return PathIdentity::in_trash();
    return FileKey{st.st_dev, st.st_ino};
  };
}

FileIdentity system_file_identity() { return file_identity(paths::TrashRule::system()); }

std::vector<bool> not_copies(std::span<const PathIdentity> members) {
  std::vector<bool> out(members.size(), false);
  std::unordered_set<FileKey, platform::FileKeyHash> seen;
  for (size_t i = 0; i < members.size(); ++i) {
    if (members[i].link || members[i].trashed) out[i] = true;
    else if (members[i].file && !seen.insert(*members[i].file).second) out[i] = true;
  }
  return out;
}

}  // namespace analysis
