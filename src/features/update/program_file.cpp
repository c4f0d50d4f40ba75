#include "features/update/program_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/regular_file.h"

namespace update {
namespace {

std::string failure(const std::filesystem::path& path) {
  return "could not install the update: " + path.string() + ": " + std::strerror(errno);
}

// Writes, flushes and gives `mode` to the open temporary file, then closes it.
bool fill_temporary(int fd, std::string_view contents, mode_t mode) {
  const bool ok = platform::write_all(fd, contents) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  const int saved = errno;
  const bool closed = ::close(fd) == 0;
  if (!ok) errno = saved;
  return ok && closed;
}

void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);  // the rename is done; a folder that cannot be flushed does not undo it
  ::close(fd);
}

}  // namespace

std::optional<std::string> replace_program(const std::filesystem::path& program, std::string_view contents) {
  struct stat old;
  if (::stat(program.c_str(), &old) != 0) return failure(program);
  std::string temporary = program.string() + ".update-XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return failure(program.parent_path());
  if (!fill_temporary(fd, contents, old.st_mode & 07777) || ::rename(temporary.c_str(), program.c_str()) != 0) {
    std::string why = failure(temporary);
    ::unlink(temporary.c_str());
    return why;
  }
  sync_folder(program.parent_path());
  return std::nullopt;
}

}  // namespace update
