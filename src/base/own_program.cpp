/*
 * Finds the running program through /proc/self/exe and places its helpers, either beside it or in
 * the libexec folder reached from its folder through the configured relative path; stat() follows
 * links when checking what lies at each place.
 */
#include "base/own_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/path/path_rules.h"

namespace platform {

const std::string_view kLibexecFromProgram = SEEKWELL_LIBEXEC_FROM_PROGRAM;

namespace {

bool is_a(std::string_view path, mode_t type) {
  struct stat st {};
  return ::stat(std::string(path).c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

}  // namespace

std::optional<std::string> own_program() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0) return std::nullopt;
  // readlink writes no NUL and cuts silently, so a result that fills the whole 4096-byte buffer
  // may be cut and is refused.
  if (size_t(n) >= path.size()) {
    errno = ENAMETOOLONG;
    return std::nullopt;
  }
  path.resize(size_t(n));
  return path;
}

std::string libexec_folder_of(std::string_view program) {
  return paths::normal(paths::joined(paths::parent_of(program), kLibexecFromProgram));
}

bool runs_installed(std::string_view program) { return is_a(libexec_folder_of(program), S_IFDIR); }

std::string helper_of(std::string_view program, std::string_view name) {
  std::string beside = paths::joined(paths::parent_of(program), name);
  if (is_a(beside, S_IFREG)) return beside;
  std::string installed = paths::joined(libexec_folder_of(program), name);
  return is_a(installed, S_IFREG) ? installed : beside;
}

}  // namespace platform
