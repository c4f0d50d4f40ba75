#include "base/remote_file_systems.h"

#include <linux/magic.h>

#include <algorithm>
#include <array>

namespace platform {

namespace {

constexpr std::array<int64_t, 14> kRemoteTypes = {
    NFS_SUPER_MAGIC, SMB_SUPER_MAGIC, 0xFF534D42 /* cifs */, 0xFE534D42 /* smb2 */, 0x65735546 /* fuse */,
    CODA_SUPER_MAGIC, AFS_SUPER_MAGIC, 0x6B414653 /* kafs */, 0x00C36400 /* ceph */, V9FS_MAGIC,
    NCP_SUPER_MAGIC, 0x01161970 /* gfs2 */, 0x7461636F /* ocfs2 */, 0x0BD00BD0 /* lustre */};

}  // namespace

bool is_remote_file_system_type(int64_t statfs_type) {
  const int64_t type = int64_t(uint32_t(statfs_type));  // magic numbers are 32-bit patterns
  return std::find(kRemoteTypes.begin(), kRemoteTypes.end(), type) != kRemoteTypes.end();
}

}  // namespace platform
