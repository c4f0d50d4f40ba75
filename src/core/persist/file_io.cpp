#include "core/persist/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/platform.h"

namespace persist {

namespace {

FileId id_of(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_mtim}; }

std::string system_error_text(int err) { return std::strerror(err); }

}  // namespace

std::optional<FileId> id_at(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return id_of(st);
}

void remove_if_same(const std::filesystem::path& path, const FileId& id) {
  if (id_at(path) == id) ::unlink(path.c_str());
}

std::string write_new_private_file(const std::filesystem::path& path, std::string_view bytes) {
  ::unlink(path.c_str());  // a leftover file, or a link planted in its place
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, platform::kPrivateFileMode);
  if (fd < 0) return system_error_text(errno);
  std::string error;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = system_error_text(n < 0 ? errno : ENOSPC);
      break;
    }
    bytes.remove_prefix(size_t(n));
  }
  if (::close(fd) != 0 && error.empty()) error = system_error_text(errno);
  return error;
}

ReadResult read_file(const std::filesystem::path& path, size_t limit) {
  ReadResult result;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    result.id = id_at(path);  // a link, or a file that cannot be opened
    return result;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    result.id = id_of(st);
    if (S_ISREG(st.st_mode)) {
      util::BigBytes& content = result.content.emplace();
      content.resize(std::min(size_t(st.st_size), limit));
      size_t got = 0;
      while (got < content.size()) {
        const ssize_t n = ::read(fd, content.data() + got, content.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          result.content.reset();
          break;
        }
        if (n == 0) break;  // shrank meanwhile: decoding sees the short file
        got += size_t(n);
      }
      if (result.content) content.resize(got);
    }
  }
  ::close(fd);
  return result;
}

}  // namespace persist
