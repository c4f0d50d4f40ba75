/*
 * Bounds how many folders stay open for their subfolders with one atomic count shared by every
 * held folder, raised on hold and lowered when the last pointer to a folder drops. It also derives
 * the default bound from RLIMIT_NOFILE and opens paths longer than PATH_MAX piece by piece.
 */
#include "core/walk/held_folder.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

namespace walk {

namespace {

// Releases its slot of the bound when the last subfolder lets go of it.
struct Held {
  Held(OpenFolder&& f, std::shared_ptr<std::atomic<size_t>> c) : folder(std::move(f)), count(std::move(c)) {}
  ~Held() { count->fetch_sub(1, std::memory_order_relaxed); }
  OpenFolder folder;
  std::shared_ptr<std::atomic<size_t>> count;
};

}  // namespace

HeldFolders::HeldFolders(size_t limit) : limit_(limit), count_(std::make_shared<std::atomic<size_t>>(0)) {}

std::shared_ptr<const OpenFolder> HeldFolders::hold(OpenFolder&& folder) {
  if (folder.fd() < 0) return nullptr;
  // Taking the slot before checking it means racing threads cannot pass the bound together: with
  // limit 2 and count 1, the first sees 1 and keeps its slot, the second sees 2 and gives its
  // back.
  if (count_->fetch_add(1, std::memory_order_relaxed) >= limit_) {
    count_->fetch_sub(1, std::memory_order_relaxed);
    return nullptr;
  }
  auto held = std::make_shared<const Held>(std::move(folder), count_);
  // This pointer shares ownership of the whole Held, so the descriptor closes and the slot returns
  // only when its last copy is gone.
  return std::shared_ptr<const OpenFolder>(held, &held->folder);
}

size_t held_folder_limit() {
  static const size_t limit = [] {
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return size_t{512};
    // An unlimited soft limit is capped at 2^20 first, giving 524,288.
    return size_t(std::min<rlim_t>(r.rlim_cur, rlim_t{1} << 20) / 2);
  }();
  return limit;
}

std::optional<OpenFolder> open_by_chain(std::string_view path) {
  constexpr size_t kPiece = PATH_MAX - 1;  // the longest piece, its NUL aside
  OpenFolder at;
  size_t pos = 0;
  std::string piece;
  while (pos < path.size()) {
    size_t end = path.size();
    // A path that fits in one call is opened whole.
    if (end - pos > kPiece) {
      const size_t cut = path.rfind('/', pos + kPiece);
      // No "/" within reach means a single name longer than kPiece, which no call can open.
      if (cut == std::string_view::npos || cut < pos) {
        errno = ENAMETOOLONG;
        return std::nullopt;
      }
      // cut equals pos only for the leading "/", since later slashes are skipped.
      end = cut == pos ? pos + 1 : cut;  // a leading "/" is a piece of its own
    }
    piece.assign(path.substr(pos, end - pos));
    const int fd = ::openat(at.fd() >= 0 ? at.fd() : AT_FDCWD, piece.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    at = OpenFolder(fd);
    pos = end;
    while (pos < path.size() && path[pos] == '/') ++pos;
  }
  // Only an empty path opens nothing.
  if (at.fd() < 0) {
    errno = ENOENT;
    return std::nullopt;
  }
  return at;
}

}  // namespace walk
