/*
 * Hashes a file's bytes through one open descriptor. The path is first checked for a NUL and
 * against the online-only test, then opened, checked with fstat, and read to its end into the
 * hasher. The shorter overloads supply a test that accepts nothing, no observer and a throwaway
 * identity. Each of them ends in the four-argument overload, the only one that opens the file.
 */
#include "analysis/hash_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "analysis/friendly_io.h"
#include "base/unique_fd.h"
#include "core/text/siphash.h"

namespace analysis {

namespace {

constexpr size_t kPiece = 1 << 20;

HashOutcome failure(std::string message) { return {false, std::move(message)}; }

HashOutcome hash_open_file(int fd, const ReadObserver& observer, std::optional<platform::FileKey>& opened) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return failure(friendly_io_errno(errno));
  // Recorded before the type checks, so a folder or device that is refused below still reports
  // which file it was.
  opened = platform::FileKey{st.st_dev, st.st_ino};
  if (S_ISDIR(st.st_mode)) return failure(friendly_io_errno(EISDIR));
  if (!S_ISREG(st.st_mode)) return failure(kNotRegularMessage);

  const std::unique_ptr<char[]> buffer(new char[kPiece]);
  text::SipHasher13 hasher;
  uint64_t bytes_read = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.get(), kPiece);
    if (got < 0) return failure(friendly_io_errno(errno));  // EINTR too: no retry
    if (got == 0) break;
    hasher.write(std::string_view(buffer.get(), size_t(got)));
    bytes_read += uint64_t(got);
    if (observer) observer(bytes_read);
  }
  return {true, text::hex16(hasher.finish())};
}

}  // namespace

HashOutcome hash_file(const std::string& path) {
  return hash_file(path, [](const std::string&) { return false; });
}

HashOutcome hash_file(const std::string& path, const OnlineOnlyTest& online_only) {
  return hash_file(path, online_only, nullptr);
}

HashOutcome hash_file(const std::string& path, const OnlineOnlyTest& online_only, const ReadObserver& observer) {
  std::optional<platform::FileKey> opened;
  return hash_file(path, online_only, observer, opened);
}

HashOutcome hash_file(const std::string& path, const OnlineOnlyTest& online_only, const ReadObserver& observer,
                      std::optional<platform::FileKey>& opened) {
  // Cleared first, so every early failure leaves no identity behind.
  opened.reset();
  // c_str() would end at the NUL and open a shorter path, so such a path is refused before
  // anything else.
  if (path.find('\0') != std::string::npos) return failure(friendly_io(IoLibraryError::kNulInPath));
  if (online_only(path)) return failure(kOnlineOnlyMessage);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return failure(friendly_io_errno(errno));
  const platform::UniqueFd owned(fd);
  return hash_open_file(owned.get(), observer, opened);
}

}  // namespace analysis
