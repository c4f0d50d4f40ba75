// The identity of one physical file: its device and inode. Paths with equal keys reach the
// same file (hard links, bind mounts, overlapping locations, links followed), so they are never
// copies of each other, and a change to one is a change to all.
#pragma once

#include <sys/types.h>

namespace platform {

struct FileKey {
  dev_t dev = 0;
  ino_t ino = 0;

  bool operator==(const FileKey&) const = default;
};

}  // namespace platform
