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
//
// A batch opens many files of a few folders: LinkFreeFolders walks each folder once and keeps it
// open, and each file is then one openat below its folder. A folder's descriptor follows it when
// it is renamed, so before each use the folder's path is opened once more, refusing a link
// anywhere on it (openat2 with RESOLVE_NO_SYMLINKS): it must still reach that folder, by device
// and inode; otherwise the folder is walked again from "/". A folder on the way swapped for a link
// is therefore seen even when the link leads back to the very folder (moved elsewhere, into a
// Trash perhaps, with a link left in its place): the path no longer names it by itself, and a
// walk refuses it as it refuses any link.
//
// With a WayWatch (way_watch.h), every folder walked is watched before the name below it is
// looked up, and each file opened tells the steps of its way and the watch's moment before the
// first of them was looked up, so that a later question can tell that none of them changed since.
// A folder kept open is then not opened again by its path before each use: whether its way still
// leads to it is that same question, asked of the whole way from the moment the folder was walked.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "base/file_key.h"
#include "base/unique_fd.h"
#include "features/files/way_watch.h"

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
  Way way;                                 // with a WayWatch: each name looked up, in its folder
  uint64_t since = 0;                      // with a WayWatch: the moment before the way's first lookup
  int own_watch = -1;                      // with a WayWatch: a folder's watch on itself
  WalkFault fault = WalkFault::kNone;
  int error = 0;  // errno of the failure, when there was one
};

// Opens `path` (absolute) without following any link. A regular file at the end is opened with
// O_NONBLOCK, so a FIFO put there never blocks the open.
LinkFreeFile open_link_free(const std::string& path);

// open_link_free with the folders of earlier calls kept open (one batch's; not shared between
// threads).
class LinkFreeFolders {
 public:
  // `watch`, when given, watches every folder walked (it outlives this object); a folder kept is
  // then reused as it is, the file's `since` going back to the folder's walk.
  explicit LinkFreeFolders(WayWatch* watch = nullptr) : watch_(watch) {}
  LinkFreeFile open(const std::string& path);

 private:
  // A folder walked link-free: open O_PATH, its fstat, and the folders passed on the way to it.
  const LinkFreeFile* folder(const std::string& path, LinkFreeFile& failure);

  WayWatch* watch_;
  std::unordered_map<std::string, LinkFreeFile> folders_;
};

}  // namespace files
