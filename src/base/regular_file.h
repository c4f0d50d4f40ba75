// Opening a file whose bytes are read, and reading them: the one way every layer does it.
//
// Only regular files are read. The path is opened as the file it spells (base/spelled_path.h),
// read-only, close-on-exec and with O_NONBLOCK (and, when asked, O_NOFOLLOW: a link at the final
// name is not opened; and a file of another user than the one asked for is closed again), and
// whatever is not a regular file (a FIFO, socket or device put in a file's place) is closed again
// before its first read, so no reader ever blocks on it or reads endless bytes from it. The status
// is the file's own at the time of opening (fstat of the descriptor), which may differ from what
// an index or an earlier stat recorded. The descriptor belongs to the object and is closed with
// it.
//
// Reads start at offset 0 and go on until a read answers 0 (a short read is no end: a file may
// grow, and FUSE and network file systems answer short); an interrupted read is retried.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace platform {

struct OpenOptions {
  bool follow_links = true;     // false: O_NOFOLLOW, a link at the final name fails with ELOOP
  std::optional<uid_t> owner;  // set: a file of another user fails with EPERM
};

// Why an open gave no file.
struct OpenFailure {
  int error = 0;                     // errno; EINVAL for a NUL byte in the path or no regular file
  std::optional<struct stat> found;  // the status of what the path named, when it could be opened
};

class RegularFile {
 public:
  // None when the path cannot be opened, holds a NUL byte, or names no regular file.
  static std::optional<RegularFile> open(const std::string& path, OpenOptions options = {}, OpenFailure* why = nullptr);

  int fd() const { return fd_.get(); }
  uint64_t size() const { return uint64_t(status_.st_size); }
  const struct stat& status() const { return status_; }

  // Hands the descriptor over to a new owner; this object no longer closes it.
  int release() { return fd_.release(); }

 private:
  RegularFile(UniqueFd fd, const struct stat& status) : fd_(std::move(fd)), status_(status) {}
  UniqueFd fd_;
  struct stat status_;
};

// read(2) or pread(2) with EINTR retried: the count read, 0 at the end, -1 on failure (errno set).
ssize_t read_some(int fd, void* buffer, size_t size);
ssize_t pread_some(int fd, void* buffer, size_t size, uint64_t offset);

// write(2) until every byte is written, EINTR retried; false when a write fails (errno set) or
// writes nothing.
bool write_all(int fd, std::string_view bytes);

// Reads from the start into `bytes` until a read answers 0 or `max` bytes are in; room for
// `expected` + 1 bytes is made first (the one more tells growth apart without a second
// allocation). False when a read fails.
template <typename Bytes>
bool read_from_start(int fd, uint64_t expected, uint64_t max, Bytes& bytes) {
  bytes.resize(size_t(std::min(max, expected == UINT64_MAX ? expected : expected + 1)));
  size_t have = 0;
  for (;;) {
    if (have == bytes.size()) {
      if (have >= max) break;
      bytes.resize(size_t(std::min<uint64_t>(max, std::max<uint64_t>(uint64_t(bytes.size()) * 2, 4096))));
    }
    const ssize_t got = pread_some(fd, bytes.data() + have, bytes.size() - have, have);
    if (got < 0) return false;
    if (got == 0) break;
    have += size_t(got);
  }
  bytes.resize(have);
  return true;
}

// The whole content of an open file; none when a read fails or the file holds more than
// `limit` bytes (it may have grown since it was opened).
template <typename Bytes = std::string>
std::optional<Bytes> read_whole(const RegularFile& file, uint64_t limit) {
  Bytes bytes;
  const uint64_t max = limit == UINT64_MAX ? limit : limit + 1;
  if (!read_from_start(file.fd(), std::min(file.size(), limit), max, bytes) || bytes.size() > limit)
    return std::nullopt;
  return bytes;
}

// The first `count` bytes of an open file, fewer when it is shorter; none when a read fails. Read
// into `bytes`, an empty container whose allocator is kept.
template <typename Bytes = std::string>
std::optional<Bytes> read_start(const RegularFile& file, uint64_t count, Bytes bytes = Bytes()) {
  if (!read_from_start(file.fd(), std::min(file.size(), count), count, bytes)) return std::nullopt;
  return bytes;
}

}  // namespace platform
