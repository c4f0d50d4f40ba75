#include "core/persist/file_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/platform.h"
#include "base/regular_file.h"
#include "base/remote_file_systems.h"
#include "core/util/parallel_for.h"

namespace persist {

namespace {

FileId id_of(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_mtim}; }

std::string system_error_text(int err) { return std::strerror(err); }

// From this size on a file is mapped, or read in pieces on several threads, rather than copied
// by one reader.
constexpr size_t kLargeFrom = size_t{8} << 20;
constexpr size_t kPieceBytes = size_t{4} << 20;
constexpr unsigned kMaxReadThreads = 8;

// Fills `piece` from `at` on; false when the file ends before it is full or a read fails.
bool read_piece(int fd, char* piece, size_t size, uint64_t at) {
  for (size_t have = 0; have < size;) {
    const ssize_t got = platform::pread_some(fd, piece + have, size - have, at + have);
    if (got <= 0) return false;
    have += size_t(got);
  }
  return true;
}

// Whether the file holds exactly `size` bytes now.
bool holds(int fd, size_t size) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && uint64_t(st.st_size) == size;
}

// The file's `size` bytes, mapped on a local file system, else (or where a page cannot be read
// into the mapping) read in pieces; none unless it holds exactly that many.
std::optional<FileBytes> read_large(int fd, size_t size) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) == 0 && !platform::is_remote_file_system_type(int64_t(fs.f_type)))
    if (std::optional<FileBytes> mapped = FileBytes::map(fd, size))
      // A file cut short after the size was taken would leave pages past its end in the mapping.
      return holds(fd, size) ? std::move(mapped) : std::nullopt;
  return FileBytes::read_in_pieces(fd, size);
}

}  // namespace

std::optional<FileBytes> FileBytes::map(int fd, size_t size) {
  if (size == 0) return std::nullopt;
  void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (at == MAP_FAILED) return std::nullopt;
  FileBytes mapped(at, size);
  // The pages not in memory are asked for all at once, then every page is mapped in one call,
  // which fails (where a later touch would raise SIGBUS) when a page cannot be read. A kernel
  // that cannot populate (before 5.14) refuses the call, and the file is copied.
  ::madvise(at, size, MADV_WILLNEED);
  if (::madvise(at, size, MADV_POPULATE_READ) != 0) return std::nullopt;
  return mapped;
}

// Copying the bytes is most of the reading time: the copies run side by side. The caller reads a
// file whose size changed from the start instead.
std::optional<FileBytes> FileBytes::read_in_pieces(int fd, size_t size) {
  // Read once, then decoded and freed; not cleared first, so that each page is first touched by
  // the thread that reads into it.
  util::RawBytes bytes = util::small_page_raw_bytes();
  bytes.resize(size);
  std::atomic<bool> short_piece{false};
  util::parallel_for((size + kPieceBytes - 1) / kPieceBytes, util::worker_count(kMaxReadThreads), [&](size_t p) {
    const size_t at = p * kPieceBytes;
    if (!read_piece(fd, bytes.data() + at, std::min(kPieceBytes, size - at), at)) short_piece = true;
  });
  if (short_piece || !holds(fd, size)) return std::nullopt;
  return FileBytes(std::move(bytes));
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : copy_(std::move(other.copy_)),
      mapped_(std::exchange(other.mapped_, nullptr)),
      mapped_size_(std::exchange(other.mapped_size_, 0)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
  if (this != &other) {
    if (mapped_) ::munmap(mapped_, mapped_size_);
    copy_ = std::move(other.copy_);
    mapped_ = std::exchange(other.mapped_, nullptr);
    mapped_size_ = std::exchange(other.mapped_size_, 0);
  }
  return *this;
}

FileBytes::~FileBytes() {
  if (mapped_) ::munmap(mapped_, mapped_size_);
}

std::optional<FileId> id_at(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return id_of(st);
}

void remove_if_same(const std::filesystem::path& path, const FileId& id) {
  if (id_at(path) == id) ::unlink(path.c_str());
}

std::string write_new_private_file(const std::filesystem::path& path, std::string_view bytes) {
  ::unlink(path.c_str());  // a leftover file, or a link planted in its place
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, platform::kPrivateFileMode);
  if (fd < 0) return system_error_text(errno);
  std::string error;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = system_error_text(n < 0 ? errno : ENOSPC);
      break;
    }
    bytes.remove_prefix(size_t(n));
  }
  if (::close(fd) != 0 && error.empty()) error = system_error_text(errno);
  return error;
}

ReadResult read_file(const std::filesystem::path& path, size_t limit) {
  ReadResult result;
  platform::OpenFailure why;
  const std::optional<platform::RegularFile> file =
      platform::RegularFile::open(path.string(), {.follow_links = false, .owner = ::geteuid()}, &why);
  if (!file) {
    // Something that is no regular file is known by its own status; a link, or a file that
    // cannot be opened, by the name's.
    result.id = why.found ? std::optional(id_of(*why.found)) : id_at(path);
    return result;
  }
  result.id = id_of(file->status());
  if (file->size() >= kLargeFrom && file->size() <= limit)
    if ((result.content = read_large(file->fd(), size_t(file->size())))) return result;
  // A file that shrank meanwhile gives its shorter content, and decoding sees the short file.
  if (std::optional<util::RawBytes> copy = platform::read_start(*file, limit, util::small_page_raw_bytes()))
    result.content = FileBytes(std::move(*copy));
  return result;
}

}  // namespace persist
