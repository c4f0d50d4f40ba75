/*
 * Hands each path to the kernel as a read-ahead hint, spread over worker threads; a path that
 * cannot be resolved or opened, or that is no regular file, is passed over without a word.
 */
#include "features/files/read_ahead.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "base/spelled_path.h"
#include "base/unique_fd.h"
#include "core/util/parallel_for.h"

namespace files {

namespace {

constexpr unsigned kMaxThreads = 8;

void hint(const std::string& spelled) {
  const platform::OnDisk on_disk = platform::path_on_disk(spelled);
  if (on_disk.error != 0) return;
  // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps an open of a FIFO from waiting; the
  // type is then checked on the open file itself.
  const platform::UniqueFd fd(::open(on_disk.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_WILLNEED);
}

}  // namespace

void read_ahead(const std::vector<std::string>& paths, unsigned threads) {
  util::parallel_for(paths.size(), threads ? threads : util::worker_count(kMaxThreads),
                     [&](size_t i) { hint(paths[i]); });
}

}  // namespace files
