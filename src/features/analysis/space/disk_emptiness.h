// Whether a folder on disk holds no file at any depth, as the empty-folder search confirms
// before it reports a folder that the index calls empty.
//
// The index can be wrong about a folder: the walk may not have been able to list it, or files
// may have come while no monitor ran. Its answer feeds the Collector and the Trash, so a folder
// is confirmed empty only when it and every folder below it could be listed and nothing but
// folders was found. Anything else in a folder - a file, a symbolic link, a socket, a dot file -
// makes it hold something; a listing that fails, or an entry whose kind cannot be read, makes it
// unreadable. Links are never followed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace space {

// The entries of folders on disk, behind an interface so tests can make unreadable ones.
class DiskFolders {
 public:
  struct Child {
    std::string name;
    bool is_dir = false;  // a folder, not a link to one
  };
  virtual ~DiskFolders() = default;
  // The entries of dir, or none when it or one of its entries cannot be read.
  virtual std::optional<std::vector<Child>> children(const std::string& dir) = 0;
};

// The system's folders (state::list_folder and lstat).
std::unique_ptr<DiskFolders> system_folders();

enum class DiskVerdict { kEmpty, kHoldsFiles, kUnreadable };

DiskVerdict folder_emptiness(DiskFolders& disk, const std::string& dir);

}  // namespace space
