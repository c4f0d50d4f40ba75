// A small ext4 volume whose file times step by whole seconds, mounted where a test asks and
// detached when it ends.
//
// Older ext volumes, FAT and exFAT cards and several network and FUSE file systems keep file
// times in steps of a second or more, so a rewrite within one step leaves every time as it was.
// An ext4 file system made with 128-byte inodes has no room for the nanoseconds: its times are
// whole seconds. The image is a sparse file of the test's own, formatted by mkfs.ext4 and
// attached to a free loop device that lets itself go once the mount is gone (autoclear), so
// neither the mount nor the device outlives the test. Where any of it is missing or refused (no
// mkfs.ext4, no loop devices, no right to mount), `made()` is false and `refusal()` says why, so
// the test skips with that reason rather than pass without having looked.
#pragma once

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace testing_support {

class CoarseVolume {
 public:
  // Mounts the new volume on `target`, an empty folder that must exist.
  explicit CoarseVolume(std::string target) : target_(std::move(target)) {
    if (!format()) return;
    const int device = attach();
    if (device < 0) return;
    const std::string name = "/dev/loop" + std::to_string(device);
    if (::mount(name.c_str(), target_.c_str(), "ext4", 0, nullptr) == 0) made_ = true;
    else refusal_ = "an ext4 volume cannot be mounted here (" + std::string(std::strerror(errno)) + "); it needs root";
    ::close(loop_);  // the mount holds the device now; autoclear lets it go with the mount
    loop_ = -1;
  }
  ~CoarseVolume() {
    if (loop_ >= 0) ::close(loop_);
    if (made_) ::umount2(target_.c_str(), MNT_DETACH);
  }
  CoarseVolume(const CoarseVolume&) = delete;
  CoarseVolume& operator=(const CoarseVolume&) = delete;

  bool made() const { return made_; }
  const std::string& refusal() const { return refusal_; }

 private:
  static constexpr off_t kImageBytes = 16 << 20;
  // Loop devices other tests take between our asking and our attaching are tried past.
  static constexpr int kAttempts = 16;

  bool format() {
    const std::string image = folder_.sub("volume.img");
    const int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::ftruncate(fd, kImageBytes) != 0) {
      refusal_ = "the volume's image cannot be made: " + std::string(std::strerror(errno));
      if (fd >= 0) ::close(fd);
      return false;
    }
    ::close(fd);
    // Root's PATH has the system folders; another's may not.
    const std::string mkfs = on_path("mkfs.ext4") ? "mkfs.ext4" : "/sbin/mkfs.ext4";
    if (mkfs.front() == '/' && ::access(mkfs.c_str(), X_OK) != 0) {
      refusal_ = "mkfs.ext4 is not installed (e2fsprogs)";
      return false;
    }
    // Its warning that such inodes end in 2038 is no news to the test.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    const pid_t pid = spawn({mkfs, "-q", "-F", "-I", "128", "-E", "lazy_itable_init=1", image}, {}, &quiet);
    posix_spawn_file_actions_destroy(&quiet);
    int status = -1;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      refusal_ = "mkfs.ext4 could not format the volume's image";
      return false;
    }
    image_ = image;
    return true;
  }

  // The number of the loop device now showing the image, or -1.
  int attach() {
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    const int backing = ::open(image_.c_str(), O_RDWR | O_CLOEXEC);
    int device = -1;
    for (int attempt = 0; control >= 0 && backing >= 0 && device < 0 && attempt < kAttempts; ++attempt) {
      const int free = ::ioctl(control, LOOP_CTL_GET_FREE);
      if (free < 0) break;
      loop_ = ::open(("/dev/loop" + std::to_string(free)).c_str(), O_RDWR | O_CLOEXEC);
      loop_config config {};
      config.fd = uint32_t(backing);
      config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
      if (loop_ >= 0 && ::ioctl(loop_, LOOP_CONFIGURE, &config) == 0) device = free;
      else if (loop_ >= 0) {
        ::close(loop_);
        loop_ = -1;
      }
    }
    if (device < 0) refusal_ = "no loop device could be had (" + std::string(std::strerror(errno)) + ")";
    if (control >= 0) ::close(control);
    if (backing >= 0) ::close(backing);
    return device;
  }

  std::string target_;
  TempDir folder_;
  std::string image_;
  int loop_ = -1;
  bool made_ = false;
  std::string refusal_;
};

}  // namespace testing_support
