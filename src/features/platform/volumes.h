// The mounted volumes that the pages offer as locations to scan (`list_volumes`).
//
// Linux has no folder of volumes: every mount of the mount table is a candidate, with "/"
// standing for the startup volume. A mount is left out when
// - a later mount lies over it at the same point (only the top one is reachable there);
// - it lies in the running system's own areas "/dev", "/proc", "/sys" or "/run" (shared memory,
//   per-user runtime folders, credentials), except below "/run/media", where udisks mounts
//   removable media on many distributions;
// - a name of its point begins with "." (it lies in a hidden folder, or is one);
// - the file system is a pseudo one (system_areas.h: the same types that a scan never enters);
// - it is read-only and not "/" (disk images, snap packages).
// A mount whose file system cannot be asked is kept, without sizes.
//
// The file-system type name and the source come from the mount table. A network file system is
// remote, and its source ("server:/export", "//host/share") is its `unc`.
//
// Order: "/" first, then by label in byte order; equal ones keep the table's order. Nothing is
// kept between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/mount_table.h"

namespace platform {

// What the file system at a mount point says of itself.
struct FsFacts {
  int64_t type = 0;  // the statfs magic number
  bool read_only = false;
  uint64_t block_size = 0;  // fundamental block size
  uint64_t blocks = 0;      // total, in block_size units
  uint64_t available = 0;   // free to unprivileged users, in block_size units
};

// The system's side of the listing; tests put a fake in its place.
class VolumeSystem {
 public:
  virtual ~VolumeSystem() = default;
  // The mount table; none when it cannot be read.
  virtual std::optional<MountTable> mounts() = 0;
  // The file system mounted at point; none when it cannot be asked.
  virtual std::optional<FsFacts> facts(const std::string& point) = 0;
};

// /proc/self/mountinfo and statfs. The mount point is reached without triggering an automount.
VolumeSystem& system_volumes();

struct VolumeInfo {
  std::string root;
  std::string label;
  std::string fs;
  bool ntfs = false;  // always false here
  bool remote = false;
  std::optional<std::string> unc;
  std::optional<uint64_t> capacity;  // both sizes present or both absent
  std::optional<uint64_t> free;

  bool operator==(const VolumeInfo&) const = default;
};

void append_json(std::string& out, const VolumeInfo& volume);

// Never fails: without a mount table the list is empty.
std::vector<VolumeInfo> list_volumes(VolumeSystem& system);

}  // namespace platform
