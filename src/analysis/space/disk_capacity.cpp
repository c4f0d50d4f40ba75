/*
 * Reads a location's total and available bytes from statvfs, multiplying the block counts by the
 * fragment size.
 */
#include "analysis/space/disk_capacity.h"

#include <sys/statvfs.h>

namespace space {

std::optional<DiskCapacity> statvfs_capacity(const std::string& path) {
  // c_str() would stop at the NUL and ask about a different path.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  struct statvfs vfs {};
  if (statvfs(path.c_str(), &vfs) != 0) return std::nullopt;
  const uint64_t unit = vfs.f_frsize;
  const uint64_t capacity = unit * uint64_t(vfs.f_blocks);
  if (capacity == 0) return std::nullopt;
  return DiskCapacity{capacity, unit * uint64_t(vfs.f_bavail)};
}

}  // namespace space
