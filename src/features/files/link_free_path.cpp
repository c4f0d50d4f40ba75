#include "features/files/link_free_path.h"

#include <fcntl.h>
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

}  // namespace

LinkFreeFile open_link_free(const std::string& spelled) {
  LinkFreeFile out;
  if (spelled.empty() || spelled.front() != '/' || spelled.find('\0') != std::string::npos)
    return failed(std::move(out), WalkFault::kOther, EINVAL);
  const platform::OnDisk on_disk = platform::path_on_disk(spelled);
  if (on_disk.error != 0) return failed(std::move(out), fault_of(on_disk.error), on_disk.error);
  const std::string& path = on_disk.path;
  const std::vector<std::string_view> names = paths::components(path);
  for (std::string_view name : names)
    if (name == "..") return failed(std::move(out), WalkFault::kOther, EINVAL);

  out.fd.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!out.fd.valid()) return failed(std::move(out), fault_of(errno), errno);
  for (size_t i = 0; i < names.size(); ++i) {
    struct stat folder {};
    if (::fstat(out.fd.get(), &folder) != 0) return failed(std::move(out), fault_of(errno), errno);
    out.folders.push_back({folder.st_dev, folder.st_ino});
    const std::string name(names[i]);
    const bool last = i + 1 == names.size();
    int fd = open_below(out.fd.get(), name, last);
    // O_NOFOLLOW opens a final link as ELOOP; a folder on the way that is a link fails as
    // ENOTDIR under O_DIRECTORY, which must not read as "nothing there".
    if (fd < 0 && (errno == ENOTDIR || errno == ELOOP)) {
      struct stat st {};
      if (::fstatat(out.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return failed(std::move(out), WalkFault::kLink, ELOOP);
    }
    if (fd < 0) return failed(std::move(out), fault_of(errno), errno);
    out.fd.reset(fd);
    out.path += '/';
    out.path += name;
  }
  if (names.empty()) {
    out.folders.clear();
    out.path = "/";
  }
  if (::fstat(out.fd.get(), &out.status) != 0) return failed(std::move(out), fault_of(errno), errno);
  if (S_ISLNK(out.status.st_mode)) return failed(std::move(out), WalkFault::kLink, ELOOP);
  return out;
}

}  // namespace files
