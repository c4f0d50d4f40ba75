// Opening a file whose contents the content search reads.
//
// Only regular files are read. The path is opened read-only, close-on-exec and with O_NONBLOCK,
// and whatever is not a regular file (a FIFO, socket or device put in a file's place) is closed
// again before its first read, so no worker ever blocks on it or reads endless bytes from it.
// The size is the file's real size at the time of opening, which may differ from what an index
// recorded earlier. The descriptor belongs to the object and is closed with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace content {

class RegularFile {
 public:
  // None when the path cannot be opened, holds a NUL byte, or names no regular file.
  static std::optional<RegularFile> open(const std::string& path);

  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&&) = delete;
  RegularFile(const RegularFile&) = delete;
  ~RegularFile();

  int fd() const { return fd_; }
  uint64_t size() const { return size_; }

  // Hands the descriptor over to a new owner; this object no longer closes it.
  int release();

 private:
  RegularFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  uint64_t size_;
};

// The whole content of an open file, read from its start; none when a read fails or the file
// grew beyond `limit` bytes while it was read.
std::optional<std::string> read_whole(const RegularFile& file, uint64_t limit);

}  // namespace content
