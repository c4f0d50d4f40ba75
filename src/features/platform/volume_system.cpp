// The system's VolumeSystem: the mount table of this process and statfs of each mount point.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "features/platform/volumes.h"

namespace platform {

namespace {

class SystemVolumes final : public VolumeSystem {
 public:
  std::optional<MountTable> mounts() override {
    std::optional<std::string> text = read_mountinfo();
    if (!text) return std::nullopt;
    return parse_mountinfo(*text);
  }

  // Opened as a path only: a lookup that opened the folder would mount an automount point.
  std::optional<FsFacts> facts(const std::string& point) override {
    const int fd = ::open(point.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct statfs fs;
    const bool ok = ::fstatfs(fd, &fs) == 0;
    ::close(fd);
    if (!ok) return std::nullopt;
    return FsFacts{int64_t(fs.f_type), (fs.f_flags & ST_RDONLY) != 0, uint64_t(fs.f_frsize), uint64_t(fs.f_blocks),
                   uint64_t(fs.f_bavail)};
  }
};

}  // namespace

VolumeSystem& system_volumes() {
  static SystemVolumes volumes;
  return volumes;
}

}  // namespace platform
