// Whether a folder holds nothing but empty folders, looked at on disk now.
//
// "Collect empty subfolders…" offers folders the index found empty; a download may land in one
// before the move. The folder is read through its descriptor and every folder below it opened
// O_NOFOLLOW relative to its parent, so a link put in it counts as something in it (it is not
// followed into another folder).
#pragma once

#include <optional>
#include <string>

namespace files {

struct NotEmpty {
  std::string found;  // the path, below the folder, of the first thing that is no folder
  int error = 0;      // or the errno of a folder that could not be read (found names it)
};

// None when the folder open on `dir_fd` (read-only) holds only folders that hold only folders,
// and so on down. `dir_fd` stays the caller's.
std::optional<NotEmpty> first_content(int dir_fd);

}  // namespace files
