#include "base/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/regular_file.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// A relative value would make the files depend on the working directory, so it counts as unset
// (the XDG base-directory rule for XDG_DATA_HOME, applied to HOME as well).
std::optional<fs::path> absolute_var(const EnvLookup& env, const char* name) {
  const char* value = env(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<fs::path> app_data_dir() {
  return app_data_dir([](const char* name) -> const char* { return std::getenv(name); });
}

std::optional<fs::path> app_data_dir(const EnvLookup& env) {
  if (auto xdg = absolute_var(env, "XDG_DATA_HOME")) return xdg;
  if (auto home = absolute_var(env, "HOME")) return *home / ".local" / "share";
  return std::nullopt;
}

std::optional<fs::path> app_folder() {
  auto base = app_data_dir();
  if (!base) return std::nullopt;
  return *base / "Brambleway" / "Seekwell";
}

bool make_private_dirs(const fs::path& dir) {
  if (dir.empty()) return false;
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return true;
  fs::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir && !make_private_dirs(parent)) return false;
  if (::mkdir(dir.c_str(), kPrivateDirMode) == 0) return true;
  return errno == EEXIST && fs::is_directory(dir, ec);
}

void close_to_others(const fs::path& root) {
  const uid_t user = ::geteuid();
  const auto close_one = [user](const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode) || info.st_uid != user) return;
    if ((info.st_mode & 077) != 0) ::chmod(path.c_str(), info.st_mode & 07700);
  };
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(root, ec))) {
    close_one(root);
    return;
  }
  close_one(root);
  // The iterator does not enter linked folders; a link itself is skipped by close_one.
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    close_one(it->path());
  }
}

bool replace_file(const fs::path& file, std::string_view contents) {
  std::string temp = file.string() + ".XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mkostemp creates the file 0600
  if (fd < 0) return false;
  bool ok = write_all(fd, contents) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), file.c_str()) == 0;
  if (!ok) {
    const int failure = errno;
    ::unlink(temp.c_str());
    errno = failure;
  }
  return ok;
}

namespace {

// `name` is `base` + "." + six characters of mkostemp's alphabet.
bool is_replacement_name(std::string_view name, std::string_view base) {
  constexpr size_t kSuffix = 6;
  if (name.size() != base.size() + 1 + kSuffix || !name.starts_with(base) || name[base.size()] != '.') return false;
  for (const char c : name.substr(base.size() + 1))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

bool before(const timespec& t, const timespec& limit) {
  return t.tv_sec < limit.tv_sec || (t.tv_sec == limit.tv_sec && t.tv_nsec < limit.tv_nsec);
}

}  // namespace

void remove_stale_replacements(const fs::path& file, const timespec& older_than) {
  const std::string base = file.filename().string();
  std::error_code unreadable;
  for (const fs::directory_entry& entry : fs::directory_iterator(file.parent_path(), unreadable)) {
    const std::string name = entry.path().filename().string();
    struct stat info {};
    if (!is_replacement_name(name, base) || ::lstat(entry.path().c_str(), &info) != 0) continue;
    if (S_ISREG(info.st_mode) && before(info.st_mtim, older_than)) ::unlink(entry.path().c_str());
  }
}

std::optional<std::string> read_regular_file(const fs::path& path) {
  const std::optional<RegularFile> file = RegularFile::open(path.string());
  if (!file) return std::nullopt;
  return read_whole(*file, UINT64_MAX);
}

}  // namespace platform
