#include "base/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "base/regular_file.h"
#include "base/stderr_log.h"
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

}  // namespace

std::optional<fs::path> app_data_dir() {
  return app_data_dir([](const char* name) -> const char* { return std::getenv(name); });
}

std::optional<fs::path> app_data_dir(const EnvLookup& env) {
  if (auto xdg = absolute_var(env, "XDG_DATA_HOME")) return xdg;
  if (auto home = absolute_var(env, "HOME")) return *home / ".local" / "share";
  return std::nullopt;
}

std::optional<fs::path> app_folder(const EnvLookup& env, uid_t user, std::string* fault) {
  const std::optional<fs::path> base = app_data_dir(env);
  if (!base) return std::nullopt;
  const fs::path vendor = *base / "Brambleway";
  const fs::path folder = vendor / "Seekwell";
  // The vendor folder first: whoever owns it can put anything at the name of ours.
  for (const fs::path& dir : {vendor, folder}) {
    if (std::optional<std::string> why = foreign_folder_fault(dir, user)) {
      if (fault) *fault = std::move(*why);
      return std::nullopt;
    }
  }
  return folder;
}

namespace {

std::optional<fs::path> real_app_folder(std::string& fault) {
  return app_folder([](const char* name) -> const char* { return std::getenv(name); }, ::geteuid(), &fault);
}

}  // namespace

std::optional<std::string> app_folder_fault() {
  std::string fault;
  if (real_app_folder(fault) || fault.empty()) return std::nullopt;
  return fault;
}

std::optional<fs::path> app_folder() {
  std::string fault;
  std::optional<fs::path> folder = real_app_folder(fault);
  static std::once_flag reported;
  if (!fault.empty()) {
    std::call_once(reported, [&] {
      stderr_log::line("seekwell: the data folder is not used, so the settings start empty and nothing is saved "
                       "or cached: " + fault);
    });
  }
  return folder;
}

std::optional<fs::path> app_subfolder(std::string_view name) {
  std::optional<fs::path> folder = app_folder();
  if (!folder) return std::nullopt;
  *folder /= name;
  if (foreign_folder_fault(*folder, ::geteuid())) return std::nullopt;
  return folder;
}

std::optional<std::string> private_folder_fault(const fs::path& dir, uid_t owner) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return dir.string() + " cannot be read";
  if (S_ISLNK(st.st_mode)) return dir.string() + " is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return dir.string() + " is not a folder";
  if (st.st_uid != owner) return dir.string() + " belongs to another user";
  if ((st.st_mode & 077) != 0) return dir.string() + " is open to other users";
  return std::nullopt;
}

std::optional<std::string> foreign_folder_fault(const fs::path& dir, uid_t user) {
  struct stat info {};
  if (::lstat(dir.c_str(), &info) != 0) return std::nullopt;  // not made yet
  if (!S_ISDIR(info.st_mode) || info.st_uid != user) return private_folder_fault(dir, user);
  if ((info.st_mode & 077) != 0) close_to_others(dir);  // ours, left open
  return std::nullopt;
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

bool replace_file(const fs::path& file, std::string_view contents, Lifetime lifetime) {
  std::string temp = file.string() + std::string(kReplacementMark) + std::string(kReplacementSuffix, 'X');
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mkostemp creates the file 0600
  if (fd < 0) return false;
  bool ok = write_all(fd, contents) && (lifetime == Lifetime::kThisRun || ::fsync(fd) == 0);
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

std::optional<std::string> read_own_file(const fs::path& path, uid_t user) {
  const std::optional<RegularFile> file = RegularFile::open(path.string(), {.follow_links = false, .owner = user});
  if (!file) return std::nullopt;
  return read_whole(*file, UINT64_MAX);
}

UniqueFd open_own_file(const fs::path& path, uid_t user, std::string* fault) {
  const auto refuse = [&](const std::string& why) {
    if (fault) *fault = path.string() + why;
    return UniqueFd();
  };
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, kPrivateFileMode));
  if (!fd.valid()) return refuse(errno == ELOOP ? " is a symbolic link" : std::string(" cannot be opened: ") + std::strerror(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return refuse(" cannot be read");
  if (!S_ISREG(info.st_mode)) return refuse(" is not a regular file");
  if (info.st_uid != user) return refuse(" belongs to another user");
  return fd;
}

}  // namespace platform
