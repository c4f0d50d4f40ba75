// The metadata of one folder entry as the index records it.
//
// The entry's own type decides (links are not followed), so a link is never a folder here and
// the diffing never enters one. Sizes are those a scan records: the logical size and the
// allocated size (blocks x 512), both 0 for a folder.
#pragma once

#include <cstdint>
#include <optional>

namespace monitor_mac {

struct EntryMeta {
  uint64_t size = 0;
  uint64_t alloc = 0;
  int64_t mtime = 0;  // ms since 1970-01-01 UTC; 0 when invalid or before 1970
  bool is_dir = false;
  bool is_symlink = false;
  uint64_t dev = 0;  // the device it lies on: a folder on another one than its parent is a mount
  uint64_t ino = 0;  // with dev, which file it is
  uint64_t links = 1;  // hard links to it: above 1, other rows may be the same file
};

// Milliseconds since 1970 of a file time; 0 for an invalid time or one before 1970.
int64_t file_time_ms(int64_t seconds, int64_t nanoseconds);

// The metadata of `name` in the open folder `dir_fd`; none when it cannot be read, with errno
// telling why.
std::optional<EntryMeta> lstat_entry(int dir_fd, const char* name);

}  // namespace monitor_mac
