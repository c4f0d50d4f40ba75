/*
 * Lists a folder with readdir and examines each entry with fstatat against the stream's own
 * descriptor, converting each stat record into a BulkEntry whose times before 1970 become 0.
 */
#include "core/walk/listing_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include "core/walk/entry_values.h"

namespace walk_portable {

walk_mac::BulkEntry entry_from_stat(std::string_view name, const struct stat& st) {
  walk_mac::BulkEntry e;
  e.name = name;
  e.is_dir = S_ISDIR(st.st_mode);
  if (!e.is_dir) {
    // st_size is signed; a negative value is stored as 0.
    e.size = st.st_size > 0 ? uint64_t(st.st_size) : 0;
    e.alloc = st.st_blocks > 0 ? walk::blocks_to_bytes(uint64_t(st.st_blocks)) : 0;
  }
  e.mtime = walk::mtime_ms_since_1970(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  e.dev = walk::device_id(major(st.st_dev), minor(st.st_dev));
  e.ino = st.st_ino;
  e.links = st.st_nlink;
  return e;
}

std::optional<walk::OpenFolder> ListingReader::read(const walk::FolderRef& folder, walk::FolderListing& out) const {
  // Without O_NOFOLLOW, a root given as a link to a folder is followed.
  const int fd = ::openat(folder.at_fd, folder.name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  DIR* dir = ::fdopendir(fd);
  // fdopendir takes over the descriptor only on success, so it is closed here on failure.
  if (dir == nullptr) {
    ::close(fd);
    return std::nullopt;
  }
  walk::OpenFolder open(dir);
  out.clear();
  // readdir gives null both at the end and on an error; either way what was read is kept.
  while (const dirent* d = ::readdir(dir)) {
    const char* name = d->d_name;
    if (walk::is_dot_or_dot_dot(name)) continue;
    struct stat st;
    // The entry itself is examined, not a link's target.
    if (::fstatat(open.fd(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // The name points into readdir's record, which the next readdir may overwrite; add copies it
    // at once.
    out.add(entry_from_stat(name, st));
  }
  return open;
}

}  // namespace walk_portable
