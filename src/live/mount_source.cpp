#include "live/mount_source.h"

#include <fcntl.h>
#include <poll.h>

#include "base/mount_table.h"
#include "live/folder_access.h"

namespace live {

namespace {

class SystemMountSource final : public MountSource {
 public:
  int fd() const override { return table_.get(); }
  short events() const override { return POLLPRI; }
  // Read afresh each time: the kernel marks the open descriptor, not what was read through it.
  std::vector<std::string> points() override {
    std::vector<std::string> out;
    for (platform::Mount& m : platform::parse_mountinfo(platform::read_mountinfo().value_or("")))
      out.push_back(std::move(m.point));
    return out;
  }

 private:
  UniqueFd table_{::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)};
};

}  // namespace

std::unique_ptr<MountSource> system_mount_source() { return std::make_unique<SystemMountSource>(); }

}  // namespace live
