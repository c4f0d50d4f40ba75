#include "live/watch_open_folder.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

namespace live {

namespace {

// The process's working folder, opened before main, while every thread still shares it; -1 when
// it cannot be opened. Never closed: detached monitor threads may still place watches at exit.
const int process_working_folder = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);

// The calling thread's own working folder, unshared on the thread's first watch and standing in
// the process's between two watches; none when the thread could not have one.
class OwnWorkingFolder {
 public:
  // The copy stands where the thread that made this one stood, maybe in a folder it was watching.
  OwnWorkingFolder() : own_(process_working_folder >= 0 && ::unshare(CLONE_FS) == 0) { go_back(); }

  // The watch of the open folder as "."; nullopt when the thread cannot enter it.
  std::optional<int> watch(int inotify_fd, int folder_fd, uint32_t mask) {
    if (!own_ || ::fchdir(folder_fd) != 0) return std::nullopt;
    const int wd = ::inotify_add_watch(inotify_fd, ".", mask);
    const int err = errno;
    go_back();
    errno = err;
    return wd;
  }

 private:
  void go_back() {
    if (!own_ || ::fchdir(process_working_folder) == 0) return;
    // Out of the user's tree at least; this thread watches through /proc from now on.
    own_ = false;
    [[maybe_unused]] const int ignored = ::chdir("/");
  }

  bool own_;
};

}  // namespace

int watch_open_folder(int inotify_fd, int folder_fd, uint32_t mask) {
  thread_local OwnWorkingFolder own;
  if (const std::optional<int> wd = own.watch(inotify_fd, folder_fd, mask)) return *wd;
  const std::string self = "/proc/self/fd/" + std::to_string(folder_fd);
  return ::inotify_add_watch(inotify_fd, self.c_str(), mask);
}

}  // namespace live
