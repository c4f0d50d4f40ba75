// Where a path of the pages is, for the Trash.
//
// Only an absolute path without NUL bytes names a file (base/page_path.h): a relative one is
// refused, never taken from the process's current folder. A name that is not UTF-8 is reached by
// its bytes on disk, and refused when several names there read alike (base/spelled_path.h), so
// the Trash is asked for the very file the path spells or for nothing. The parent folder is made
// canonical (links, "." and ".." resolved) and the last component is joined to it again, so
// that a link itself is moved, not what it points to. Every path of a request is resolved
// before anything is moved, so that one that cannot be resolved moves nothing. A path whose
// parent folder is not there (renamed or deleted away) names nothing any more: it is gone.
// The items of one request mostly share a few folders: each folder is made canonical once for
// the request, which asks the disk for every component of it.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace files {

struct TrashTarget {
  std::string path;   // the resolved path, when error is empty and it is not gone
  std::string error;  // why it cannot be resolved, naming the path as given
  bool gone = false;  // a folder on its way is missing, so nothing is at the path
};

// The folders of one request made canonical, each once; shared by the threads that resolve it.
class CanonicalFolders {
 public:
  std::filesystem::path canonical(const std::string& folder, std::error_code& error);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::pair<std::filesystem::path, std::error_code>> known_;
};

// Fails for a path with a NUL byte, a relative one, one without a last component (the file-system root, or a
// path ending in "." or ".."), and one whose parent folder cannot be made canonical.
TrashTarget resolve_trash_target(const std::string& path, CanonicalFolders& folders);
TrashTarget resolve_trash_target(const std::string& path);

}  // namespace files
