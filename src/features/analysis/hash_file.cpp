/*
 * Hashes one file with SipHash-1-3, either from a path it opens itself or from a descriptor the
 * caller opened. hash_file refuses NUL bytes and online-only files, checks cancel, then opens
 * without blocking and hands the descriptor to hash_open_file. hash_open_file reports the file
 * identity, refuses anything but a regular file, and reads 1 MiB pieces into the thread's buffer.
 * It tells the observer after each read.
 */
#include "features/analysis/hash_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "features/analysis/friendly_io.h"
#include "base/spelled_path.h"
#include "base/unique_fd.h"
#include "core/text/siphash.h"

namespace analysis {

namespace {

constexpr size_t kPiece = 1 << 20;

HashOutcome failure(std::string message) { return {false, std::move(message)}; }

bool cancelled(const HashOptions& options) { return options.cancel && options.cancel->load(std::memory_order_relaxed); }

// The calling thread's read buffer (see the header).
char* thread_buffer() {
  // The thread_local buffer is freed when its thread ends, and every call on that thread reuses
  // it.
  thread_local const std::unique_ptr<char[]> buffer(new char[kPiece]);
  return buffer.get();
}

// The message of a failed open: a refused final link is told as such (ELOOP also stands for
// a loop of links on the way, which keeps the system's text).
std::string open_failure(const std::string& path, int error, const HashOptions& options) {
  struct stat st {};
  // With O_NOFOLLOW, a final link makes open fail with ELOOP. Checking that same path without
  // following links tells a refused link from a loop of links further up the path.
  if (error == ELOOP && !options.follow_links && platform::stat_spelled(path, st, false) == 0 && S_ISLNK(st.st_mode))
    return kLinkMessage;
  return friendly_io_errno(error);
}

}  // namespace

HashOutcome hash_open_file(int fd, const HashOptions& options, std::optional<platform::FileKey>* opened) {
  // Resetting first means a failed fstat leaves no identity from an earlier call.
  if (opened) opened->reset();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return failure(friendly_io_errno(errno));
  // The identity is set before the type checks, so a refused folder or device still reports which
  // file was opened.
  if (opened) *opened = platform::FileKey{st.st_dev, st.st_ino};
  if (S_ISDIR(st.st_mode)) return failure(friendly_io_errno(EISDIR));
  if (!S_ISREG(st.st_mode)) return failure(kNotRegularMessage);

  char* const buffer = thread_buffer();
  text::SipHasher13 hasher;
  uint64_t bytes_read = 0;
  for (;;) {
    // Cancel is checked before each read, so at most one 1 MiB piece follows it. The partial hash
    // is dropped as a failure.
    if (cancelled(options)) return failure(kCancelledMessage);
    const ssize_t got = ::read(fd, buffer, kPiece);
    if (got < 0) return failure(friendly_io_errno(errno));  // EINTR too: no retry
    if (got == 0) break;
    hasher.write(std::string_view(buffer, size_t(got)));
    bytes_read += uint64_t(got);
    if (options.observer) options.observer(bytes_read);
  }
  // hex16 gives the 16 lower-case hex digits of the 64-bit result.
  return {true, text::hex16(hasher.finish())};
}

HashOutcome hash_file(const std::string& path, const HashOptions& options, std::optional<platform::FileKey>* opened) {
  if (opened) opened->reset();
  // An embedded NUL would end the C string passed to open, so open would name a different, shorter
  // path.
  if (path.find('\0') != std::string::npos) return failure(friendly_io(IoLibraryError::kNulInPath));
  if (options.online_only && options.online_only(path)) return failure(kOnlineOnlyMessage);
  if (cancelled(options)) return failure(kCancelledMessage);
  // O_NONBLOCK keeps opening a FIFO from waiting for a writer, so the type check runs before
  // anything could block.
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (options.follow_links ? 0 : O_NOFOLLOW);
  const int fd = platform::open_spelled(path, flags);
  if (fd < 0) return failure(open_failure(path, errno, options));
  // The UniqueFd closes the descriptor on every return path of hash_open_file.
  const platform::UniqueFd owned(fd);
  return hash_open_file(owned.get(), options, opened);
}

}  // namespace analysis
