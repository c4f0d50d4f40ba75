// The identity of a volume's event history.
//
// A stored position may only be replayed on the volume it was taken on. The identity is the
// file system's UUID as /dev/disk/by-uuid names it (the entry whose device is the volume's), or
// the kernel's f_fsid where no UUID is listed (btrfs subvolumes, some virtual disks). Network and
// FUSE file systems get none: changes made by other machines or by a user-space server send no
// notifications, so such a location gets no live monitor. Pseudo file systems get none either.
//
// The text is hashed as a cache-file name is: SipHash-1-3 with zero keys over its bytes and
// one 0xFF byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace monitor_mac {

std::optional<uint64_t> uuid_hash(std::string_view path);

// For a statfs f_type: a file system whose changes need not pass through this kernel (network
// shares, FUSE), or whose files the kernel makes up.
bool has_no_event_history(int64_t statfs_type);

}  // namespace monitor_mac
