#include "base/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/regular_file.h"
#include "base/unique_fd.h"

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

namespace {

// Takes group's and others' permissions from the file that `fd` (opened O_PATH | O_NOFOLLOW)
// stands for, when it is this user's; answers whether it is a folder to go into. The mode is
// changed through the descriptor's name under /proc, which reaches that very file: a name that
// another file or a symbolic link took over since it was opened changes nothing here, and a
// link is never followed.
bool close_opened(int fd, uid_t user) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISLNK(info.st_mode)) return false;
  if (info.st_uid == user && (info.st_mode & 077) != 0)
    ::chmod(("/proc/self/fd/" + std::to_string(fd)).c_str(), info.st_mode & 07700);
  return S_ISDIR(info.st_mode);
}

// Closes everything below the folder that `listing` reads. Each name is opened from the
// folder's own descriptor, so a folder on the way that is swapped for a link never leads out of
// the tree. One descriptor is held a level.
void close_below(UniqueFd listing, uid_t user) {
  DIR* const folder = ::fdopendir(listing.get());
  if (folder == nullptr) return;
  listing.release();
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    UniqueFd child(::openat(::dirfd(folder), entry->d_name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!child.valid() || !close_opened(child.get(), user)) continue;
    UniqueFd below(::openat(child.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    child.reset();
    if (below.valid()) close_below(std::move(below), user);
  }
  ::closedir(folder);
}

}  // namespace

void close_to_others(const fs::path& root) {
  const uid_t user = ::geteuid();
  const UniqueFd top(::open(root.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!top.valid() || !close_opened(top.get(), user)) return;
  UniqueFd listing(::openat(top.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (listing.valid()) close_below(std::move(listing), user);
}

namespace {

// What a temporary file of replace_file adds to the name it replaces, before mkostemp's six
// characters. A word of its own, so that the sweep of stale ones never takes a name that a person
// gives a copy ("settings.json.backup" is the name and six letters too).
constexpr std::string_view kReplacementMark = ".partial-";
constexpr size_t kReplacementSuffix = 6;

// `name` is `base` + kReplacementMark + six characters of mkostemp's alphabet.
bool is_replacement_name(std::string_view name, std::string_view base) {
  if (name.size() != base.size() + kReplacementMark.size() + kReplacementSuffix || !name.starts_with(base) ||
      !name.substr(base.size()).starts_with(kReplacementMark))
    return false;
  for (const char c : name.substr(base.size() + kReplacementMark.size()))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

bool before(const timespec& t, const timespec& limit) {
  return t.tv_sec < limit.tv_sec || (t.tv_sec == limit.tv_sec && t.tv_nsec < limit.tv_nsec);
}

}  // namespace

bool replace_file(const fs::path& file, std::string_view contents) {
  std::string temp = file.string() + std::string(kReplacementMark) + std::string(kReplacementSuffix, 'X');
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
