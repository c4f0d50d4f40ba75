/*
 * Opens a path only when it names a regular file, and reads such a file whole up to a limit.
 * RegularFile owns the descriptor and closes it when destroyed unless it was released or moved
 * away. read_whole reads with pread from offset 0 into a buffer sized from the recorded size.
 */
#include "content/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace content {

std::optional<RegularFile> RegularFile::open(const std::string& path) {
  // A path with a 0 byte inside would name a shorter path through c_str.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  return RegularFile(fd, uint64_t(st.st_size));
}

RegularFile::RegularFile(RegularFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

int RegularFile::release() { return std::exchange(fd_, -1); }

std::optional<std::string> read_whole(const RegularFile& file, uint64_t limit) {
  std::string bytes;
  // For size 100 and limit 50 the buffer holds 51 bytes; filling them means 51 > 50, so the result
  // is none. For size 10 a full buffer of 11 grows to 22.
  bytes.resize(size_t(std::min(file.size(), limit)) + 1);  // one byte more tells growth apart
  size_t have = 0;
  for (;;) {
    if (have == bytes.size()) {
      if (bytes.size() > limit) return std::nullopt;
      bytes.resize(std::min<uint64_t>(limit + 1, bytes.size() * 2));
    }
    const ssize_t got = ::pread(file.fd(), bytes.data() + have, bytes.size() - have, off_t(have));
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    have += size_t(got);
  }
  if (have > limit) return std::nullopt;
  bytes.resize(have);
  return bytes;
}

}  // namespace content
