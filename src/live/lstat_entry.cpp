/*
 * Reads one folder entry with statx, relative to an open folder and without following links, and
 * turns the result into the values the index records.
 */
#include "live/lstat_entry.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <sys/sysmacros.h>

#include <limits>

namespace monitor_mac {

int64_t file_time_ms(int64_t seconds, int64_t nanoseconds) {
  // Before 1970 or out of range gives 0, so seconds -1 gives 0.
  if (seconds < 0 || nanoseconds < 0 || nanoseconds >= 1'000'000'000) return 0;
  // Keeps seconds*1000 + 999 within int64; anything larger is clamped to the maximum.
  if (seconds > std::numeric_limits<int64_t>::max() / 1000 - 1) return std::numeric_limits<int64_t>::max();
  return seconds * 1000 + nanoseconds / 1'000'000;
}

std::optional<EntryMeta> lstat_entry(int dir_fd, const char* name) {
  // Never wait on a network server or trigger an automount for a listing.
  struct statx st;
  constexpr int kFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;
  if (::statx(dir_fd, name, kFlags, STATX_TYPE | STATX_INO | STATX_NLINK | STATX_SIZE | STATX_BLOCKS | STATX_MTIME, &st) != 0)
    return std::nullopt;
  EntryMeta meta;
  meta.is_dir = S_ISDIR(st.stx_mode);
  meta.is_symlink = S_ISLNK(st.stx_mode);
  if (!meta.is_dir) {
    meta.size = st.stx_size;
    // stx_blocks counts 512-byte units whatever the file system's block size; a folder keeps size
    // and alloc 0.
    meta.alloc = st.stx_blocks * 512;
  }
  meta.mtime = file_time_ms(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec);
  meta.dev = makedev(st.stx_dev_major, st.stx_dev_minor);
  meta.ino = st.stx_ino;
  // Where the file system does not report the link count, links stays 1.
  if (st.stx_mask & STATX_NLINK) meta.links = st.stx_nlink;
  return meta;
}

}  // namespace monitor_mac
