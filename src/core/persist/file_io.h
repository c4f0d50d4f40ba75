// The file operations of the cache folder: private writes, whole and partial reads, and
// deletions that never remove a file other than the one that was examined.
//
// Invariants:
// - Nothing here follows a symbolic link at the final name: a link planted in the cache folder is
//   never written through, read through or taken for a cache file.
// - A written file is new: whatever lay at its name is unlinked first, and the file is created
//   exclusively with kPrivateFileMode, so its mode is never an older file's.
// - remove_if_same unlinks a name only while it still names the file that was examined (same
//   device, inode and modification time), so a file that a save renamed over it meanwhile stays.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/huge_page_allocator.h"

namespace persist {

// Which file a name stood for when it was examined.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime{};

  bool operator==(const FileId& o) const {
    return dev == o.dev && ino == o.ino && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

// The file at `path` itself (a link is not followed); none when there is nothing there.
std::optional<FileId> id_at(const std::filesystem::path& path);

// Unlinks `path` if it still names `id`; errors are ignored.
void remove_if_same(const std::filesystem::path& path, const FileId& id);

// Writes all of bytes to a new private file at path (what lay there is unlinked first). The
// system's error text, or empty on success.
std::string write_new_private_file(const std::filesystem::path& path, std::string_view bytes);

// What a read found at a name: the file's identity when anything was there, and its content
// when it is a regular file that could be read.
struct ReadResult {
  std::optional<FileId> id;
  std::optional<util::RawBytes> content;
};

// Reads the whole of a regular file (at most `limit` bytes of it). O_NONBLOCK keeps a FIFO that
// carries the name from hanging the reader; it and other non-regular files give no content. A
// large file is read in pieces on several threads; one that changes size meanwhile is read again
// from the start by one reader.
ReadResult read_file(const std::filesystem::path& path, size_t limit = SIZE_MAX);

}  // namespace persist
