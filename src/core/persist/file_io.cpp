#include "core/persist/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/platform.h"
#include "base/regular_file.h"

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
  platform::OpenFailure why;
  const std::optional<platform::RegularFile> file =
      platform::RegularFile::open(path.string(), {.follow_links = false}, &why);
  if (!file) {
    // Something that is no regular file is known by its own status; a link, or a file that
    // cannot be opened, by the name's.
    result.id = why.found ? std::optional(id_of(*why.found)) : id_at(path);
    return result;
  }
  result.id = id_of(file->status());
  // A file that shrank meanwhile gives its shorter content, and decoding sees the short file.
  result.content = platform::read_start<util::BigBytes>(*file, limit);
  return result;
}

}  // namespace persist
