#include "features/analysis/space/disk_capacity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace space {

namespace {

// The kernel says whether a path is a mount's root (statx, Linux 5.8 on); before that a root
// lies on another device than its parent, or is its own parent ("/").
bool is_mount_root(const std::string& path) {
#ifdef STATX_ATTR_MOUNT_ROOT
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), AT_NO_AUTOMOUNT, 0, &sx) == 0 && (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
    return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#endif
  struct stat here {};
  struct stat above {};
  if (::stat(path.c_str(), &here) != 0 || ::stat((path + "/..").c_str(), &above) != 0) return false;
  return here.st_dev != above.st_dev || here.st_ino == above.st_ino;
}

}  // namespace

std::optional<DiskCapacity> statvfs_capacity(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  struct statvfs vfs {};
  if (statvfs(path.c_str(), &vfs) != 0) return std::nullopt;
  const uint64_t unit = vfs.f_frsize;
  const uint64_t capacity = unit * uint64_t(vfs.f_blocks);
  if (capacity == 0) return std::nullopt;
  return DiskCapacity{capacity, unit * uint64_t(vfs.f_bavail), is_mount_root(path)};
}

}  // namespace space
