#include "live/watch_open_folder.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "base/unique_fd.h"

namespace live {

namespace {

// The calling thread's own working folder, unshared from the process's on the thread's first
// watch; none when the thread could not have one.
class OwnWorkingFolder {
 public:
  OwnWorkingFolder() {
    if (::unshare(CLONE_FS) == 0) back_ = platform::UniqueFd(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  }

  // The watch of the open folder as "."; nullopt when the thread cannot enter it.
  std::optional<int> watch(int inotify_fd, int folder_fd, uint32_t mask) {
    if (!back_.valid() || ::fchdir(folder_fd) != 0) return std::nullopt;
    const int wd = ::inotify_add_watch(inotify_fd, ".", mask);
    const int err = errno;
    if (::fchdir(back_.get()) != 0) {
      // Out of the user's tree at least; this thread watches through /proc from now on.
      back_ = platform::UniqueFd();
      [[maybe_unused]] const int ignored = ::chdir("/");
    }
    errno = err;
    return wd;
  }

 private:
  platform::UniqueFd back_;  // where the thread stands between two watches
};

}  // namespace

int watch_open_folder(int inotify_fd, int folder_fd, uint32_t mask) {
  thread_local OwnWorkingFolder own;
  if (const std::optional<int> wd = own.watch(inotify_fd, folder_fd, mask)) return *wd;
  const std::string self = "/proc/self/fd/" + std::to_string(folder_fd);
  return ::inotify_add_watch(inotify_fd, self.c_str(), mask);
}

}  // namespace live
