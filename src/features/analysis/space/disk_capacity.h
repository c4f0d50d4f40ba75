// The size of the file system that holds a location, the bytes still available on it, and
// whether the location is that file system's root.
//
// From statvfs: capacity = f_frsize x f_blocks, free = f_frsize x f_bavail (the blocks an
// unprivileged user may still take; f_frsize, not f_bsize, is the unit of the block counts).
// None when the path holds a NUL byte, the call fails or the capacity is 0. Only a location
// that is the root of its file system sees all of it, so only there do the capacity and the
// space the index cannot account for describe the location; a folder inside a file system
// shares it with everything else there. Behind a function type so tests can give any disk.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace space {

struct DiskCapacity {
  uint64_t capacity = 0;
  uint64_t free = 0;
  bool fs_root = false;  // the path is the root of its file system (a mount point, or "/")
};

using DiskSpace = std::function<std::optional<DiskCapacity>(const std::string& path)>;

std::optional<DiskCapacity> statvfs_capacity(const std::string& path);

}  // namespace space
