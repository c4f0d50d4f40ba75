// Opening a path with no symbolic link anywhere on it.
//
// A copy that is to stay must be the file its path names, not a file a link leads to: a folder
// swapped for a link to the other copy's folder would make the one file look like two. So the
// path is walked from "/" one name at a time, each folder opened O_NOFOLLOW relative to the one
// before (openat), and the last name too; a link anywhere fails the walk. The names are those of
// paths::components (repeated "/" and "." name nothing) and ".." is refused: the path must be
// spelled as it lies. A name that is not UTF-8 is walked by the bytes its spelling stands for
// (base/spelled_path.h); a spelling that several names share fails the walk (EILSEQ). The walk
// also answers the identity of every folder it passed, so a caller can tell that a folder on the
// way is one it knows under another name (a bind mount of it).
#pragma once

#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "base/file_key.h"
#include "base/unique_fd.h"

namespace files {

enum class WalkFault {
  kNone,
  kMissing,  // nothing is there (ENOENT, or a component that is no folder)
  kLink,     // a symbolic link is on the path, or at its end
  kOther,    // "." or "..", a relative path, or the system refused (see `error`)
};

struct LinkFreeFile {
  platform::UniqueFd fd;                   // the file or folder at the end, opened read-only
  struct stat status {};                   // its fstat
  std::vector<platform::FileKey> folders;  // the folders passed, from "/" on (not the end itself)
  std::string path;                        // the path as walked: "/" joined names
  WalkFault fault = WalkFault::kNone;
  int error = 0;  // errno of the failure, when there was one
};

// Opens `path` (absolute) without following any link. A regular file at the end is opened with
// O_NONBLOCK, so a FIFO put there never blocks the open.
LinkFreeFile open_link_free(const std::string& path);

}  // namespace files
