// What the live benches share: a folder of their own under $TMPDIR (else /tmp), removed with
// everything in it when the bench ends, and the seconds since a point of the steady clock.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

class ScratchFolder {
 public:
  // A new folder named `prefix` and six random characters; made() tells whether it could be.
  explicit ScratchFolder(std::string_view prefix) {
    const char* tmp = std::getenv("TMPDIR");
    path = std::string(tmp ? tmp : "/tmp") + "/" + std::string(prefix) + "-XXXXXX";
    made_ = ::mkdtemp(path.data()) != nullptr;
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (made_) std::filesystem::remove_all(path, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  bool made() const { return made_; }

  std::string path;

 private:
  bool made_ = false;
};

inline double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}
