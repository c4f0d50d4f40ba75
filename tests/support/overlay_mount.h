// An overlay mount that a test makes in a folder of its own and detaches when it ends.
//
// The folder gets "lower", "upper", "work" and "merged"; the test fills the layers before the
// mount (or writes through "merged" after it). mount(2) needs root, as CI runs the tests; where
// the system refuses, `made()` is false and `refusal()` says why, so the test skips with that
// reason rather than pass without having looked. The mount is detached, not unmounted, so that a
// file still open there never leaves it behind under /tmp.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace testing_support {

class OverlayMount {
 public:
  // Makes the four folders in `folder`; mount() mounts them.
  explicit OverlayMount(std::string folder) : folder_(std::move(folder)) {
    for (const char* name : {"lower", "upper", "work", "merged"}) std::filesystem::create_directories(at(name));
  }
  ~OverlayMount() {
    if (made_) ::umount2(at("merged").c_str(), MNT_DETACH);
  }
  OverlayMount(const OverlayMount&) = delete;
  OverlayMount& operator=(const OverlayMount&) = delete;

  bool mount() {
    const std::string options =
        "lowerdir=" + at("lower") + ",upperdir=" + at("upper") + ",workdir=" + at("work");
    if (::mount("overlay", at("merged").c_str(), "overlay", 0, options.c_str()) == 0) made_ = true;
    else refusal_ = "overlay mounts are refused here (" + std::string(std::strerror(errno)) + "); they need root";
    return made_;
  }
  const std::string& refusal() const { return refusal_; }

  // The path of `relative` in one of the four folders: at("lower/a"), at("merged/a").
  std::string at(const std::string& relative) const { return folder_ + "/" + relative; }

 private:
  std::string folder_;
  bool made_ = false;
  std::string refusal_;
};

}  // namespace testing_support
