#include "features/files/empty_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/path/path_rules.h"

namespace files {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// A folder still to read: its own descriptor (closed with the stream) and its path below the top.
struct Pending {
  int fd;
  std::string relative;
};

Dir open_stream(int fd) { return Dir(::fdopendir(fd)); }

}  // namespace

std::optional<NotEmpty> first_content(int dir_fd) {
  const int top = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (top < 0) return NotEmpty{"", errno};
  std::vector<Pending> pending{{top, ""}};
  std::optional<NotEmpty> found;
  while (!pending.empty() && !found) {
    Pending folder = std::move(pending.back());
    pending.pop_back();
    Dir stream = open_stream(folder.fd);
    if (!stream) {
      found = NotEmpty{folder.relative, errno};
      ::close(folder.fd);
      break;
    }
    errno = 0;
    while (dirent* entry = ::readdir(stream.get())) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string relative = paths::joined(folder.relative, name);
      const int child = ::openat(::dirfd(stream.get()), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) {
        // Not a folder (ENOTDIR; ELOOP for a link), or a folder that cannot be read.
        found = NotEmpty{relative, errno == ENOTDIR || errno == ELOOP ? 0 : errno};
        break;
      }
      pending.push_back({child, relative});
      errno = 0;
    }
    if (!found && errno != 0) found = NotEmpty{folder.relative, errno};
  }
  for (Pending& left : pending) ::close(left.fd);
  return found;
}

}  // namespace files
