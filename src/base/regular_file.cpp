/*
 * Opens a path as a regular file and wraps EINTR-retrying read, pread and write calls. open
 * refuses a NUL byte, opens without blocking through open_spelled, then checks the descriptor's
 * own status for file type and owner; each failure reports an errno through the optional
 * OpenFailure.
 */
#include "base/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/spelled_path.h"

namespace platform {

std::optional<RegularFile> RegularFile::open(const std::string& path, OpenOptions options, OpenFailure* why) {
  const auto fail = [why](int err) -> std::optional<RegularFile> {
    if (why) why->error = err;
    return std::nullopt;
  };
  // A NUL byte would end the path early at the system call, so it fails with EINVAL before
  // anything is opened.
  if (path.find('\0') != std::string::npos) return fail(EINVAL);
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (options.follow_links ? 0 : O_NOFOLLOW);
  int fd;
  do fd = open_spelled(path, flags);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(errno);
  // Owned from here, so each later failure closes the descriptor.
  UniqueFd owned(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode)) {
    if (why) why->found = st;
    return fail(EINVAL);
  }
  if (options.owner && st.st_uid != *options.owner) return fail(EPERM);
  return RegularFile(std::move(owned), st);
}

ssize_t read_some(int fd, void* buffer, size_t size) {
  ssize_t got;
  do got = ::read(fd, buffer, size);
  while (got < 0 && errno == EINTR);
  return got;
}

ssize_t pread_some(int fd, void* buffer, size_t size, uint64_t offset) {
  ssize_t got;
  do got = ::pread(fd, buffer, size, off_t(offset));
  while (got < 0 && errno == EINTR);
  return got;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    // A write that puts nothing would repeat forever, so it counts as a failure.
    if (put <= 0) return false;
    bytes.remove_prefix(size_t(put));
  }
  return true;
}

}  // namespace platform
