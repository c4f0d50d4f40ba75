#include "live/folder_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/path/path_rules.h"
#include "base/text/utf8.h"

namespace live {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

OpenedFolder opened(int fd) {
  if (fd >= 0) return {UniqueFd(fd), AccessError::kNone};
  return {UniqueFd(), classify_errno(errno)};
}

// Looks for the raw name in the folder whose lossy decoding is `name`. Returns 0 when found (the
// name is in `raw`), ENOENT when a complete listing lacks it, else the errno of the failure.
int find_lossy_original(int parent_fd, std::string_view name, std::string& raw, const FolderCalls& calls) {
  const int dup_fd = calls.openat(parent_fd, ".", kFolderOpenFlags);  // own offset for the listing
  if (dup_fd < 0) return errno;
  UniqueFd listing(dup_fd);
  std::vector<RawEntry> entries;
  const bool complete = read_entries(listing.get(), entries, calls);
  const int failure = complete ? ENOENT : errno;
  for (RawEntry& e : entries) {  // a partial listing can still hold the name
    if (!text::is_valid_utf8(e.name) && text::from_utf8_lossy(e.name) == name) {
      raw = std::move(e.name);
      return 0;
    }
  }
  return failure;
}

// The child `name` of an open folder, opened without following a link; `lossy` when the name is
// in the index's spelling.
OpenedFolder open_child(int parent_fd, std::string_view name, bool lossy, const FolderCalls& calls) {
  std::string raw(name);
  int fd = calls.openat(parent_fd, raw.c_str(), kFolderOpenFlags);
  if (fd < 0 && errno == ENOENT && lossy && name.find(kReplacement) != std::string_view::npos) {
    if (const int failure = find_lossy_original(parent_fd, name, raw, calls); failure == 0)
      fd = calls.openat(parent_fd, raw.c_str(), kFolderOpenFlags);
    else
      errno = failure;
  }
  return opened(fd);
}

OpenedFolder open_below(std::string_view root, std::string_view rest, bool lossy, const FolderCalls& calls) {
  // The root may itself be a link (such as a /tmp that points elsewhere): the walker follows it.
  OpenedFolder current = opened(calls.openat(AT_FDCWD, std::string(root).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  paths::for_each_component(rest, [&](std::string_view name) {
    if (current.ok()) current = open_child(current.fd.get(), name, lossy, calls);
  });
  return current;
}

}  // namespace

AccessError classify_errno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:  // O_NOFOLLOW met a link where a folder was
      return AccessError::kGone;
    case EACCES:
    case EPERM:
      return AccessError::kUnreadable;
    default:
      return AccessError::kTransient;
  }
}

const FolderCalls& FolderCalls::system() {
  static const FolderCalls calls{
      [](int dir_fd, const char* name, int flags) { return ::openat(dir_fd, name, flags); },
      [](int fd, void* buffer, size_t size) { return ::getdents64(fd, buffer, size); }};
  return calls;
}

OpenedFolder open_folder(std::string_view root, std::string_view rest, const FolderCalls& calls) {
  return open_below(root, rest, true, calls);
}

OpenedFolder open_raw_folder(std::string_view root, std::string_view raw_rest) {
  return open_below(root, raw_rest, false, FolderCalls::system());
}

bool for_each_entry(int fd, const FolderCalls& calls,
                    const std::function<void(const char* name, uint8_t type, uint64_t ino)>& visit) {
  alignas(8) char buffer[32 * 1024];
  for (;;) {
    const ssize_t n = calls.getdents(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t at = 0; at < n;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      visit(name, d->d_type, d->d_ino);
    }
  }
}

bool read_entries(int fd, std::vector<RawEntry>& out, const FolderCalls& calls) {
  return for_each_entry(fd, calls, [&out](const char* name, uint8_t type, uint64_t ino) {
    out.push_back({std::string(name), type, ino});
  });
}

}  // namespace live
