#include "features/content/scan_limit.h"

#include <sys/stat.h>
#include <sys/vfs.h>

#include <cerrno>

#include "base/spelled_path.h"
#include "base/system_areas.h"

namespace content {

namespace {

constexpr platform::OpenOptions kAtTheName{.follow_links = false, .owner = std::nullopt};
constexpr platform::OpenOptions kThroughALink{.follow_links = true, .owner = std::nullopt};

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
  std::optional<platform::RegularFile> file = platform::RegularFile::open(path, kThroughALink, &why);
  return file ? std::move(file) : refused(why.error, unread);
}

// Whether the open file lies on a file system that holds files. A file system is one device
// number for as long as it is mounted, and a thread's files mostly lie on one: the verdict on
// the last device a thread asked about is kept, so most files cost no statfs of their own.
bool holds_files(const platform::RegularFile& file) {
  thread_local dev_t last_device = 0;
  thread_local bool last_holds_files = false;
  const dev_t device = file.status().st_dev;
  if (device == last_device && device != 0) return last_holds_files;
  struct statfs fs {};
  if (::fstatfs(file.fd(), &fs) != 0) return false;
  last_device = device;
  last_holds_files = !platform::is_pseudo_file_system_type(int64_t(fs.f_type));
  return last_holds_files;
}

}  // namespace

std::optional<platform::RegularFile> open_scanned(const std::string& path, int* unread) {
  platform::OpenFailure why;
  std::optional<platform::RegularFile> file = platform::RegularFile::open(path, kAtTheName, &why);
  if (!file && why.error == ELOOP) file = open_link_target(path, unread);
  else if (!file) return refused(why.error, unread);
  if (!file || file->size() > kMaxScannedBytes || !holds_files(*file)) return std::nullopt;
  return file;
}

}  // namespace content
