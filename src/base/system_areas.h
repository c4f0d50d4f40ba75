// The system areas that a scan of "/" lists but never enters.
//
// "/dev", "/proc", "/sys" and "/run" hold the kernel's and the running system's own files (device
// nodes, process tables, sockets): their sizes mean nothing (/proc/kcore reports the address
// space) and reading some of them blocks. "/media" and "/mnt" hold the mount points of other
// volumes, which the user indexes as locations of their own. A folder where a pseudo file system
// (procfs, sysfs, cgroup, ...) is mounted is the same kind of area wherever it lies, and so is an
// automount point that nothing is mounted on yet (autofs): entering it would mount a volume.
//
// Such a folder is a row of its parent's listing and has no children in the index. The walker
// and the coverage rule both ask is_never_entered_at, so an index of "/" never counts as
// covering what it did not read. The probe never triggers an automount.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace platform {

inline constexpr std::array<std::string_view, 6> kNeverEnteredUnderRoot = {"/dev", "/proc", "/sys",
                                                                           "/run", "/media", "/mnt"};

// True when path is one of kNeverEnteredUnderRoot, byte for byte.
bool is_never_entered_under_root(std::string_view path);

// True for the statfs f_type of a file system whose files are made up by the kernel.
bool is_pseudo_file_system_type(int64_t statfs_type);

// True when the folder `name` relative to `dirfd` (AT_FDCWD or an open folder) holds a pseudo
// file system. It is opened as a path only, without following a final link and without
// triggering an automount; false when it cannot be examined.
bool is_pseudo_file_system_at(int dirfd, const char* name);

// Whether a scan lists the folder `path` (reached as `name` relative to `dirfd`) but never
// enters it: one of kNeverEnteredUnderRoot, or a pseudo file system.
bool is_never_entered_at(int dirfd, const char* name, std::string_view path);

}  // namespace platform
