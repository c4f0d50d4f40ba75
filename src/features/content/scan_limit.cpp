#include "features/content/scan_limit.h"

#include <sys/stat.h>
#include <sys/vfs.h>

#include <cerrno>

#include "base/spelled_path.h"
#include "base/system_areas.h"

namespace content {

namespace {

// Errors that say there is nothing to read at the name (gone, a dangling link or a loop of
// links, something other than a regular file) rather than a file that could not be read.
bool nothing_there(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP || error == EINVAL; }

std::optional<platform::RegularFile> refused(int error, int* unread) {
  if (unread && !nothing_there(error)) *unread = error;
  return std::nullopt;
}

// Opens what a link at path leads to when that is a regular file.
std::optional<platform::RegularFile> open_link_target(const std::string& path, int* unread) {
  struct stat target {};
  if (platform::stat_spelled(path, target, true) != 0) return refused(errno, unread);
  if (!S_ISREG(target.st_mode)) return std::nullopt;
  platform::OpenFailure why;
  std::optional<platform::RegularFile> file = platform::RegularFile::open(path, {.follow_links = true, .owner = std::nullopt}, &why);
  return file ? std::move(file) : refused(why.error, unread);
}

bool holds_files(int fd) {
  struct statfs fs {};
  return ::fstatfs(fd, &fs) == 0 && !platform::is_pseudo_file_system_type(int64_t(fs.f_type));
}

}  // namespace

std::optional<platform::RegularFile> open_scanned(const std::string& path, int* unread) {
  platform::OpenFailure why;
  std::optional<platform::RegularFile> file = platform::RegularFile::open(path, {.follow_links = false, .owner = std::nullopt}, &why);
  if (!file && why.error == ELOOP) file = open_link_target(path, unread);
  else if (!file) return refused(why.error, unread);
  if (!file || !holds_files(file->fd()) || file->size() > kMaxScannedBytes) return std::nullopt;
  return file;
}

}  // namespace content
