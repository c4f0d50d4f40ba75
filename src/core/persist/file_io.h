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
// - This program never writes a cache file in place: a save writes a new file and renames it over
//   the old name, so a mapping of a cache stays whole while it is read. Only a large cache on a
//   local file system is mapped, and only once every page of it has been read into the mapping;
//   what is left is a program of the user's cutting the file short in place, or a read error on
//   a page dropped from memory meanwhile, during the decoding's fraction of a second, and that
//   would end the process (SIGBUS).
#pragma once

#include <sys/types.h>
#include <time.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// The content of a file read whole: a private read-only mapping of the file, or a copy.
class FileBytes {
 public:
  explicit FileBytes(util::RawBytes copy) : copy_(std::move(copy)) {}
  // A mapping of the first `size` bytes of the open file, every page read and mapped at once;
  // none when the file cannot be mapped or a page of it cannot be read.
  static std::optional<FileBytes> map(int fd, size_t size);
  // The open file's `size` bytes copied in pieces on several threads, where a mapping is not to
  // be trusted (a file system served from elsewhere) or not to be had; none unless the file holds
  // exactly that many bytes (it shrank, grew or failed meanwhile).
  static std::optional<FileBytes> read_in_pieces(int fd, size_t size);
  FileBytes(FileBytes&& other) noexcept;
  FileBytes& operator=(FileBytes&& other) noexcept;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes();

  const char* data() const { return mapped_ ? static_cast<const char*>(mapped_) : copy_.data(); }
  size_t size() const { return mapped_ ? mapped_size_ : copy_.size(); }

 private:
  FileBytes(void* mapped, size_t size) : mapped_(mapped), mapped_size_(size) {}

  util::RawBytes copy_;
  void* mapped_ = nullptr;
  size_t mapped_size_ = 0;
};

// What a read found at a name: the file's identity when anything was there, and its content
// when it is a regular file that could be read.
struct ReadResult {
  std::optional<FileId> id;
  std::optional<FileBytes> content;
};

// Reads the whole of a regular file (at most `limit` bytes of it). O_NONBLOCK keeps a FIFO that
// carries the name from hanging the reader; it and other non-regular files give no content. A
// large file is mapped (copying it would write as many fresh pages, each a fault, and on a
// virtual machine a costly one: 61 MB were 180 ms to read into new small pages and under 25 ms
// to map), or read in pieces on several threads where it cannot be; one that changes size
// meanwhile is read from the start by one reader.
ReadResult read_file(const std::filesystem::path& path, size_t limit = SIZE_MAX);

}  // namespace persist
