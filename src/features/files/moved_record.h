// What every process of one application folder moved to the Trash: an append-only file that the
// move gate (move_gate.h) reads and writes only while it holds its file lock.
//
// A check must know what went before it in any process on the same home, not only in its own: a
// copy seen through a bind mount of a folder another process moved is that folder's file, now in
// the Trash. So each moved item's path and identity are appended here, and the holder of the lock
// first reads what others appended since it last looked.
//
// The record lives as long as some process that uses it: each such process holds a shared lock
// on the file for its life, and the first one to open it while no other does (the exclusive
// lock is free) empties it. What a process that has ended moved is then known to no one, as
// before any process shared it. A record cut short by a process killed while it wrote is cut
// off by the next holder, so the appends after it start at a record's edge.
//
// Layout of one record, in this machine's byte order: the device and inode (u64 each, zero when
// the flags say there is no identity), u32 flags, u32 length of the path, the path's bytes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/file_key.h"
#include "base/unique_fd.h"

namespace files {

struct MovedItem {
  std::string path;                       // as resolved, in its normal spelling
  std::optional<platform::FileKey> key;   // when the batch knew it
};

// How a record's bytes reach the file: pwrite(2), or a test's stand-in for a full disk.
using RecordWrite = ssize_t (*)(int fd, const void* bytes, size_t size, off_t at);

class MovedRecord {
 public:
  // Opens `file` (creating it) and takes its shared lock, emptying it first when no other process
  // holds one. Called with the gate's file lock held. None when it is refused (a link, not a
  // regular file, another user's) or cannot be opened, with `fault` saying why.
  static std::optional<MovedRecord> open(const std::filesystem::path& file, std::string* fault,
                                         RecordWrite write = ::pwrite);

  // What other processes appended since the last call (or since the record was opened). Called
  // with the gate's file lock held.
  std::vector<MovedItem> read_new();
  // Appends `item`: 0, or the errno of why it could not be written whole (nothing of it stays
  // then; a short write is a full disk, ENOSPC).
  int append(const MovedItem& item);

 private:
  MovedRecord(platform::UniqueFd fd, RecordWrite write) : fd_(std::move(fd)), write_(write) {}

  platform::UniqueFd fd_;
  RecordWrite write_;
  uint64_t read_to_ = 0;  // the end of the last whole record known
};

}  // namespace files
