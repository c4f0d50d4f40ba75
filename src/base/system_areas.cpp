#include "base/system_areas.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>

namespace platform {

namespace {

// Memory file systems that hold real user files (tmpfs, ramfs, hugetlbfs) are not listed: their
// files are indexed like any others. autofs is what an automount point shows until its volume
// is mounted there.
constexpr std::array<int64_t, 19> kPseudoTypes = {
    AUTOFS_SUPER_MAGIC,
    PROC_SUPER_MAGIC,   SYSFS_MAGIC,        DEVPTS_SUPER_MAGIC, DEBUGFS_MAGIC,      TRACEFS_MAGIC,
    SECURITYFS_MAGIC,   SELINUX_MAGIC,      SMACK_MAGIC,        CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC,
    PSTOREFS_MAGIC,     BPF_FS_MAGIC,       BINFMTFS_MAGIC,     EFIVARFS_MAGIC,     NSFS_MAGIC,
    0x62656570 /* configfs */, 0x65735543 /* fusectl */, 0x19800202 /* mqueue */};

}  // namespace

bool is_never_entered_under_root(std::string_view path) {
  return std::find(kNeverEnteredUnderRoot.begin(), kNeverEnteredUnderRoot.end(), path) != kNeverEnteredUnderRoot.end();
}

bool is_pseudo_file_system_type(int64_t statfs_type) {
  // f_type is a signed word whose magic numbers are 32-bit patterns (SELINUX_MAGIC has bit 31).
  const int64_t type = int64_t(uint32_t(statfs_type));
  return std::find(kPseudoTypes.begin(), kPseudoTypes.end(), type) != kPseudoTypes.end();
}

bool is_pseudo_file_system_at(int dirfd, const char* name) {
  // O_DIRECTORY would make the lookup mount an automount point; O_PATH alone does not.
  const int fd = ::openat(dirfd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct statfs fs;
  const bool pseudo = ::fstatfs(fd, &fs) == 0 && is_pseudo_file_system_type(int64_t(fs.f_type));
  ::close(fd);
  return pseudo;
}

bool is_never_entered_at(int dirfd, const char* name, std::string_view path) {
  return is_never_entered_under_root(path) || is_pseudo_file_system_at(dirfd, name);
}

}  // namespace platform
