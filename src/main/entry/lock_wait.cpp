// The shutdown-lock wait of start-up.
#include "main/entry/lock_wait.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "base/platform.h"

namespace entry {

bool wait_for_shutdown_lock(const std::filesystem::path& path, const Sleep& sleep, int tries) {
  // O_CLOEXEC keeps the descriptor out of child processes.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, platform::kPrivateFileMode);
  if (fd < 0) return false;
  bool locked = false;
  // With 600 tries at 100 ms, the wait lasts about 60 s at most.
  for (int attempt = 0; attempt < tries; ++attempt) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::flock(fd, LOCK_UN);
      locked = true;
      break;
    }
    // Also sleeps after the last failed try.
    sleep(kPollMillis);
  }
  ::close(fd);
  return locked;
}

}  // namespace entry
