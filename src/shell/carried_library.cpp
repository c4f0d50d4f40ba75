#include "shell/carried_library.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/regular_file.h"
#include "base/unique_fd.h"

namespace shell {

const char* LibraryFiles::env(const char* name) { return std::getenv(name); }

int LibraryFiles::memory_file(const char* name, unsigned flags) { return ::memfd_create(name, flags); }

bool LibraryFiles::private_folder(std::string& pattern) { return ::mkdtemp(pattern.data()) != nullptr; }

platform::SharedLibrary LibraryFiles::open(const std::string& path) { return platform::SharedLibrary(path.c_str()); }

namespace {

// "`doing` `what`: " and the text of errno, read before anything can change it.
std::string errno_text(std::string_view doing, std::string_view what = {}) {
  const int code = errno;
  std::string text(doing);
  if (!what.empty()) text.append(" ").append(what);
  return text + ": " + std::strerror(code);
}

// Every seal: no write, no growing, no shrinking, and no change of the seals themselves.
constexpr int kSealed = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL;

int seal(int file) { return ::fcntl(file, F_ADD_SEALS, kSealed); }

int make_read_only(int file) { return ::fchmod(file, S_IRUSR); }

// Whether `file` holds exactly `bytes` (one byte more is read: a longer file differs too).
bool holds(int file, std::string_view bytes) {
  std::string read_back;
  return platform::read_from_start(file, bytes.size(), bytes.size() + 1, read_back) && read_back == bytes;
}

// An empty file that one way made for the bytes: the path to open it by, and how it is fixed
// against change once they are written.
struct EmptyFile {
  platform::UniqueFd file;
  std::string path;
  std::string what;  // the file, in the texts of errors
  int (*fix)(int file);
  std::string fixing;  // what `fix` does, in the text of its error
};

// The one path of both ways: writes the bytes, fixes them, checks that the file holds them, and
// opens it.
std::optional<platform::SharedLibrary> fill_and_open(const EmptyFile& empty, std::string_view bytes,
                                                     LibraryFiles& files, std::string& error) {
  const int file = empty.file.get();
  if (!platform::write_all(file, bytes)) {
    error = errno_text("writing", empty.what);
    return std::nullopt;
  }
  if (empty.fix(file) != 0) {
    error = errno_text(empty.fixing);
    return std::nullopt;
  }
  if (!holds(file, bytes)) {
    error = empty.what + " does not hold the bytes written to it";
    return std::nullopt;
  }
  platform::SharedLibrary library = files.open(empty.path);
  if (library.error()) {
    error = *library.error();
    return std::nullopt;
  }
  return library;
}

// An executable memory file, asked for with MFD_EXEC where the kernel knows the flag.
platform::UniqueFd executable_memory_file(const std::string& name, LibraryFiles& files) {
  constexpr unsigned kFlags = MFD_CLOEXEC | MFD_ALLOW_SEALING;
  platform::UniqueFd file(files.memory_file(name.c_str(), kFlags | kExecutableMemoryFile));
  if (!file.valid() && errno == EINVAL) file.reset(files.memory_file(name.c_str(), kFlags));
  return file;
}

std::optional<platform::SharedLibrary> from_memory_file(std::string_view bytes, const std::string& name,
                                                        LibraryFiles& files, std::string& error) {
  platform::UniqueFd file = executable_memory_file(name, files);
  if (!file.valid()) {
    error = errno_text("memfd_create");
    return std::nullopt;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(file.get());
  // The mapping stays once the file is closed.
  return fill_and_open({std::move(file), path, "the memory file", seal, "sealing the memory file"}, bytes, files, error);
}

// Whether no other user can put a folder of theirs in place of one made in `folder`: it is this
// user's or root's, and others may not write in it, or remove only what is theirs (the sticky
// bit, as /tmp has).
bool only_this_user_changes_in(const char* folder) {
  struct stat st;  // a link is refused: what it leads to may change
  if (::lstat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  const bool owned = st.st_uid == ::geteuid() || st.st_uid == 0;
  return owned && ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0);
}

// $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp: the first that is an absolute path and that no other
// user can change things in; none when there is no such folder.
std::optional<std::string> temp_parent(LibraryFiles& files) {
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* folder = files.env(name);
    if (folder != nullptr && folder[0] == '/' && only_this_user_changes_in(folder)) return folder;
  }
  if (only_this_user_changes_in("/tmp")) return "/tmp";
  return std::nullopt;
}

std::optional<platform::SharedLibrary> from_private_file(std::string_view bytes, const std::string& name,
                                                         LibraryFiles& files, std::string& error) {
  const std::optional<std::string> found = temp_parent(files);
  if (!found) {
    error = "no temp folder that only this user can change";
    return std::nullopt;
  }
  const std::string& parent = *found;
  std::string folder = parent + "/" + name + "-XXXXXX";
  if (!files.private_folder(folder)) {
    error = errno_text("making a folder in", parent);
    return std::nullopt;
  }
  const std::string path = folder + "/" + name + ".so";
  const std::string what = "the file in " + parent;
  std::optional<platform::SharedLibrary> library;
  platform::UniqueFd file(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.valid()) {
    library = fill_and_open({std::move(file), path, what, make_read_only, "making " + what + " read-only"}, bytes,
                            files, error);
    ::unlink(path.c_str());
  } else {
    error = errno_text("creating", what);
  }
  ::rmdir(folder.c_str());
  return library;
}

}  // namespace

std::optional<platform::SharedLibrary> open_carried_library(std::string_view bytes, const std::string& name,
                                                           LibraryFiles& files, std::string& error) {
  std::string in_memory;
  if (std::optional<platform::SharedLibrary> library = from_memory_file(bytes, name, files, in_memory)) return library;
  std::string on_disk;
  if (std::optional<platform::SharedLibrary> library = from_private_file(bytes, name, files, on_disk)) return library;
  error = in_memory + "; " + on_disk;
  return std::nullopt;
}

}  // namespace shell
