// The identity of one physical file: its device and inode. Paths with equal keys reach the
// same file (hard links, bind mounts, overlapping locations, links followed), so they are never
// copies of each other, and a change to one is a change to all.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>

namespace platform {

struct FileKey {
  dev_t dev = 0;
  ino_t ino = 0;

  bool operator==(const FileKey&) const = default;
};

struct FileKeyHash {
  size_t operator()(const FileKey& key) const {
    return std::hash<uint64_t>{}(uint64_t(key.ino) ^ (uint64_t(key.dev) * 0x9E3779B97F4A7C15ULL));
  }
};

}  // namespace platform
