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

// Where the calling thread stands. It gets a working folder of its own on its first watch, and
// stands in the process's between two watches or, while a WatchBatchScope lasts, in the folder
// it watched last. A thread that could not have one watches through /proc.
class OwnWorkingFolder {
 public:
  // The watch of the open folder as "."; nullopt when the thread cannot enter it.
  std::optional<int> watch(int inotify_fd, int folder_fd, uint32_t mask) {
    if (!enter(folder_fd)) return std::nullopt;
    const int wd = ::inotify_add_watch(inotify_fd, ".", mask);
    const int err = errno;
    if (!in_batch_) go_back();
    errno = err;
    return wd;
  }

  void begin_batch() { in_batch_ = true; }
  void end_batch() {
    in_batch_ = false;
    go_back();
  }

 private:
  bool enter(int folder_fd) {
    if (!tried_) {
      tried_ = true;
      own_ = away_ = process_working_folder >= 0 && ::unshare(CLONE_FS) == 0;
      go_back();  // the copy stands where the thread's maker stood, maybe in a folder it watched
    }
    if (!own_ || ::fchdir(folder_fd) != 0) return false;
    away_ = true;
    return true;
  }

  void go_back() {
    if (!away_) return;
    away_ = false;
    if (::fchdir(process_working_folder) == 0) return;
    // Out of the user's tree at least; this thread watches through /proc from now on.
    own_ = false;
    [[maybe_unused]] const int ignored = ::chdir("/");
  }

  bool tried_ = false;     // to have a working folder of its own
  bool own_ = false;       // it has one
  bool away_ = false;      // it stands elsewhere than in the process's working folder
  bool in_batch_ = false;  // a WatchBatchScope lasts
};

thread_local OwnWorkingFolder here;

}  // namespace

int watch_open_folder(int inotify_fd, int folder_fd, uint32_t mask) {
  if (const std::optional<int> wd = here.watch(inotify_fd, folder_fd, mask)) return *wd;
  const std::string self = "/proc/self/fd/" + std::to_string(folder_fd);
  return ::inotify_add_watch(inotify_fd, self.c_str(), mask);
}

WatchBatchScope::WatchBatchScope() { here.begin_batch(); }

WatchBatchScope::~WatchBatchScope() { here.end_batch(); }

}  // namespace live
