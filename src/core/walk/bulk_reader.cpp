/*
 * Lists one folder by reading getdents64 records into the listing's reusable scratch buffer and
 * looking each named entry up with statx relative to the folder's own descriptor, so one lookup
 * per entry. parse_records walks a buffer record by record, and entry_from_statx turns each statx
 * record into a BulkEntry. When the folder cannot be opened, or a read fails before any entry was
 * added, the fallback reader lists the whole folder instead.
 */
#include "core/walk/bulk_reader.h"

#include <cstddef>
#include <cstring>

#include "core/walk/entry_values.h"

namespace walk_mac {

namespace {

constexpr int kStatxFlags = AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT;
constexpr unsigned kStatxMask = STATX_TYPE | STATX_SIZE | STATX_BLOCKS | STATX_MTIME | STATX_INO | STATX_NLINK;

constexpr size_t kNameAt = offsetof(struct dirent64, d_name);
constexpr size_t kReclenAt = offsetof(struct dirent64, d_reclen);

// Adds the entries of one buffer of getdents64 records; a record that is too short, runs past
// the buffer or holds no NUL-terminated name ends the buffer.
void parse_records(int fd, const char* buffer, size_t length, walk::FolderListing& out) {
  // The loop goes on only while a record's header and the first byte of its name lie inside the
  // buffer; a shorter tail ends it.
  for (size_t at = 0; at + kNameAt < length;) {
    uint16_t record_length;
    std::memcpy(&record_length, buffer + at + kReclenAt, sizeof record_length);
    // A length of at most kNameAt leaves no room for a name and would never advance `at` (0 would
    // loop forever), so it ends the buffer, as does a length running past the bytes read.
    if (record_length <= kNameAt || record_length > length - at) return;
    const char* name = buffer + at + kNameAt;
    const size_t name_room = record_length - kNameAt;
    const size_t name_length = ::strnlen(name, name_room);
    // strnlen finding no NUL within the record's name room means the name is not terminated inside
    // its record.
    if (name_length == name_room) return;
    at += record_length;
    // `at` has already moved past this record, so skipping "." and ".." here still advances the
    // walk.
    if (name_length == 0 || walk::is_dot_or_dot_dot(name)) continue;
    struct statx sx;
    if (::statx(fd, name, kStatxFlags, kStatxMask, &sx) != 0) continue;
    out.add(entry_from_statx({name, name_length}, sx));
  }
}

}  // namespace

BulkEntry entry_from_statx(std::string_view name, const struct statx& sx) {
  BulkEntry e;
  e.name = name;
  // The kind is trusted only when statx reports it; otherwise the entry counts as a file.
  e.is_dir = (sx.stx_mask & STATX_TYPE) != 0 && S_ISDIR(sx.stx_mode);
  if (!e.is_dir) {
    if (sx.stx_mask & STATX_SIZE) e.size = sx.stx_size;
    if (sx.stx_mask & STATX_BLOCKS) e.alloc = walk::blocks_to_bytes(sx.stx_blocks);
  }
  // mtime_ms keeps times before 1970 negative, unlike the fallback's conversion.
  if (sx.stx_mask & STATX_MTIME) e.mtime = walk::mtime_ms(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
  e.dev = walk::device_id(sx.stx_dev_major, sx.stx_dev_minor);
  e.ino = sx.stx_ino;
  if (sx.stx_mask & STATX_NLINK) e.links = sx.stx_nlink;
  return e;
}

std::optional<walk::OpenFolder> BulkReader::read(const walk::FolderRef& folder, walk::FolderListing& out) const {
  const int fd = ::openat(folder.at_fd, folder.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fallback_.read(folder, out);
  walk::OpenFolder open(fd);
  out.clear();
  char* buffer = out.bulk_buffer();
  for (;;) {
    // Each call resumes where the previous one stopped on this descriptor; 0 bytes means the
    // folder is exhausted.
    const ssize_t got = ::getdents64(fd, buffer, walk::FolderListing::kBulkBufferBytes);
    if (got == 0) break;
    if (got < 0) {
      // Entries already added are kept rather than listed again; only a folder with nothing added
      // yet goes to the fallback, which clears `out` itself.
      if (out.empty()) return fallback_.read(folder, out);
      break;
    }
    parse_records(fd, buffer, size_t(got), out);
  }
  return open;
}

}  // namespace walk_mac
