#include "features/files/link_free_path.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "base/path/path_rules.h"
#include "base/spelled_path.h"

namespace files {

namespace {

LinkFreeFile failed(LinkFreeFile out, WalkFault fault, int error = 0) {
  out.fd.reset();
  out.fault = fault;
  out.error = error;
  return out;
}

WalkFault fault_of(int error) {
  if (error == ENOENT || error == ENOTDIR) return WalkFault::kMissing;
  if (error == ELOOP) return WalkFault::kLink;
  return WalkFault::kOther;
}

// Opens one name below `at`. A folder on the way is opened O_PATH: it is only walked through.
int open_below(int at, const std::string& name, bool last) {
  const int flags = O_NOFOLLOW | O_CLOEXEC | (last ? O_RDONLY | O_NONBLOCK : O_PATH | O_DIRECTORY);
  return ::openat(at, name.c_str(), flags);
}

// The path a spelling names on disk, split into its names, or the failure.
struct Names {
  platform::OnDisk on_disk;
  std::vector<std::string_view> names;
};

std::optional<LinkFreeFile> refused(const std::string& spelled, Names& out) {
  if (spelled.empty() || spelled.front() != '/' || spelled.find('\0') != std::string::npos)
    return failed(LinkFreeFile(), WalkFault::kOther, EINVAL);
  out.on_disk = platform::path_on_disk(spelled);
  if (out.on_disk.error != 0) return failed(LinkFreeFile(), fault_of(out.on_disk.error), out.on_disk.error);
  out.names = paths::components(out.on_disk.path);
  for (std::string_view name : out.names)
    if (name == "..") return failed(LinkFreeFile(), WalkFault::kOther, EINVAL);
  return std::nullopt;
}

// One name below the folder open on `at`; `out` then holds what it names, or false with `out`
// failed.
bool step(LinkFreeFile& out, int at, std::string_view below, bool last) {
  const std::string name(below);
  int fd = open_below(at, name, last);
  // O_NOFOLLOW opens a final link as ELOOP; a folder on the way that is a link fails as
  // ENOTDIR under O_DIRECTORY, which must not read as "nothing there".
  if (fd < 0 && (errno == ENOTDIR || errno == ELOOP)) {
    struct stat st {};
    if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      out = failed(std::move(out), WalkFault::kLink, ELOOP);
      return false;
    }
  }
  if (fd < 0) {
    out = failed(std::move(out), fault_of(errno), errno);
    return false;
  }
  out.fd.reset(fd);
  out.path += '/';
  out.path += name;
  return true;
}

// The fstat of what `out` holds at the end; a link there fails it.
LinkFreeFile finished(LinkFreeFile out) {
  if (::fstat(out.fd.get(), &out.status) != 0) return failed(std::move(out), fault_of(errno), errno);
  if (S_ISLNK(out.status.st_mode)) return failed(std::move(out), WalkFault::kLink, ELOOP);
  return out;
}

// Watches the folder open in `out` (with a watch) before a name below it is looked up.
int watched(WayWatch* watch, const LinkFreeFile& out) { return watch ? watch->watch(out.fd.get()) : -1; }

LinkFreeFile walk(const std::vector<std::string_view>& names, WayWatch* watch) {
  LinkFreeFile out;
  if (watch) out.since = watch->now();
  out.fd.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!out.fd.valid()) return failed(std::move(out), fault_of(errno), errno);
  for (size_t i = 0; i < names.size(); ++i) {
    struct stat folder {};
    if (::fstat(out.fd.get(), &folder) != 0) return failed(std::move(out), fault_of(errno), errno);
    out.folders.push_back({folder.st_dev, folder.st_ino});
    if (watch) out.way.push_back({watched(watch, out), std::string(names[i])});
    if (!step(out, out.fd.get(), names[i], i + 1 == names.size())) return out;
  }
  if (names.empty()) out.path = "/";
  return finished(std::move(out));
}

// Whether the folder walked in `walked` is still what its path names, with no link anywhere on
// the way. Without openat2 (before Linux 5.6) nothing tells that, and the folder is walked again.
bool still_there(const LinkFreeFile& walked) {
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const platform::UniqueFd now(int(::syscall(SYS_openat2, AT_FDCWD, walked.path.c_str(), &how, sizeof how)));
  struct stat status {};
  return now.valid() && ::fstat(now.get(), &status) == 0 && status.st_dev == walked.status.st_dev &&
         status.st_ino == walked.status.st_ino;
}

}  // namespace

LinkFreeFile open_link_free(const std::string& spelled) {
  Names names;
  if (auto refusal = refused(spelled, names)) return std::move(*refusal);
  return walk(names.names, nullptr);
}

LinkFreeFile LinkFreeFolders::open(const std::string& spelled) {
  Names names;
  if (auto refusal = refused(spelled, names)) return std::move(*refusal);
  if (names.names.empty()) return walk(names.names, watch_);
  const std::string_view last = names.names.back();
  names.names.pop_back();
  std::string path;
  for (std::string_view name : names.names) (path += '/') += name;
  LinkFreeFile failure;
  const LinkFreeFile* at = folder(path.empty() ? "/" : path, failure);
  if (!at) return failure;
  LinkFreeFile out;
  out.folders = at->folders;
  out.folders.push_back({at->status.st_dev, at->status.st_ino});
  out.path = path;
  if (watch_) {
    out.way = at->way;
    out.way.push_back({at->own_watch, std::string(last)});
    out.since = at->since;
  }
  if (!step(out, at->fd.get(), last, true)) return out;
  return finished(std::move(out));
}

const LinkFreeFile* LinkFreeFolders::folder(const std::string& path, LinkFreeFile& failure) {
  const auto known = folders_.find(path);
  // Watched, its way is asked about as a whole later, from the moment it was walked.
  if (known != folders_.end() && (watch_ || still_there(known->second))) return &known->second;
  if (known != folders_.end()) folders_.erase(known);
  LinkFreeFile walked = walk(paths::components(path), watch_);
  if (walked.fault == WalkFault::kNone && !S_ISDIR(walked.status.st_mode))
    walked = failed(std::move(walked), WalkFault::kMissing, ENOTDIR);
  if (walked.fault == WalkFault::kNone) walked.own_watch = watched(watch_, walked);
  if (walked.fault != WalkFault::kNone) {
    failure = std::move(walked);
    return nullptr;
  }
  return &folders_.insert_or_assign(path, std::move(walked)).first->second;
}

}  // namespace files
