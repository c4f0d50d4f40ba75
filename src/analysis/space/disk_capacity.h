// The size of the disk that holds a location, and the bytes still available on it.
//
// From statvfs: capacity = f_frsize x f_blocks, free = f_frsize x f_bavail (the blocks an
// unprivileged user may still take; f_frsize, not f_bsize, is the unit of the block counts).
// None when the path holds a NUL byte, the call fails or the capacity is 0. Behind a function
// type so tests can give any disk.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace space {

struct DiskCapacity {
  uint64_t capacity = 0;
  uint64_t free = 0;
};

using DiskSpace = std::function<std::optional<DiskCapacity>(const std::string& path)>;

std::optional<DiskCapacity> statvfs_capacity(const std::string& path);

}  // namespace space
