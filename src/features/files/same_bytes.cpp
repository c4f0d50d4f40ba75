/*
 * Compares two open files piece by piece with positioned reads into the calling thread's two
 * buffers, after a size check from fstat.
 */
#include "features/files/same_bytes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace files {

namespace {

constexpr size_t kPiece = 256 * 1024;

char* thread_buffer(int which) {
  // One allocation of twice 256 KiB per thread: the first half takes the left file's piece, the
  // second half the right's.
  thread_local const std::unique_ptr<char[]> buffers(new char[2 * kPiece]);
  return buffers.get() + which * kPiece;
}

// Reads up to `size` bytes at `offset`, short only at the end of the file; -1 on a failure.
ssize_t read_piece(int fd, char* into, size_t size, off_t offset) {
  size_t got = 0;
  while (got < size) {
    const ssize_t now = ::pread(fd, into + got, size - got, offset + off_t(got));
    // A read cut short by a signal is retried; any other failure gives -1, with errno left for the
    // caller.
    if (now < 0 && errno == EINTR) continue;
    if (now < 0) return -1;
    if (now == 0) break;
    got += size_t(now);
  }
  return ssize_t(got);
}

}  // namespace

Bytes same_bytes(int a, int b) {
  struct stat sa {}, sb {};
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return Bytes::kUnreadable;
  if (sa.st_size != sb.st_size) return Bytes::kDifferent;
  char* const left = thread_buffer(0);
  char* const right = thread_buffer(1);
  for (off_t offset = 0;; offset += off_t(kPiece)) {
    const ssize_t got_a = read_piece(a, left, kPiece, offset);
    const ssize_t got_b = read_piece(b, right, kPiece, offset);
    if (got_a < 0 || got_b < 0) return Bytes::kUnreadable;
    if (got_a != got_b || std::memcmp(left, right, size_t(got_a)) != 0) return Bytes::kDifferent;
    // A short piece ends both files, since both got the same count; e.g. a 300 KiB file ends with
    // a second piece of 44 KiB, while one of exactly 512 KiB takes a third read that gets 0 bytes.
    if (size_t(got_a) < kPiece) return Bytes::kSame;
  }
}

}  // namespace files
