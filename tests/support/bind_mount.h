// A bind mount that a test makes and undoes when it ends.
//
// mount(2) needs root (or a mount namespace of the test's own); CI runs the tests as root. Where
// the system refuses, `made()` is false and `refusal()` says why, so the test skips with that
// reason rather than pass without having looked.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace testing_support {

class BindMount {
 public:
  // `target` must exist; it shows `source` until the end of the object.
  BindMount(const std::string& source, std::string target) : target_(std::move(target)) {
    if (::mount(source.c_str(), target_.c_str(), nullptr, MS_BIND, nullptr) == 0) made_ = true;
    else refusal_ = "bind mounts are refused here (" + std::string(std::strerror(errno)) + "); they need root";
  }
  ~BindMount() {
    if (made_) ::umount2(target_.c_str(), MNT_DETACH);
  }
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;

  bool made() const { return made_; }
  const std::string& refusal() const { return refusal_; }

 private:
  std::string target_;
  bool made_ = false;
  std::string refusal_;
};

}  // namespace testing_support
