#include "core/persist/file_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/platform.h"
#include "base/regular_file.h"

namespace persist {

namespace {

FileId id_of(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_mtim}; }

std::string system_error_text(int err) { return std::strerror(err); }

// From this size on a file is mapped rather than copied.
constexpr size_t kMappedFrom = size_t{8} << 20;

// The file's `size` bytes, mapped; none unless it holds exactly that many (it shrank, grew or
// failed meanwhile) and could be mapped, when the caller reads it from the start instead.
std::optional<FileBytes> map_whole(int fd, size_t size) {
  char more;
  if (platform::pread_some(fd, &more, 1, size) != 0) return std::nullopt;
  std::optional<FileBytes> mapped = FileBytes::map(fd, size);
  // A file cut short after the size was taken would leave pages past its end in the mapping.
  struct stat st {};
  if (mapped && (::fstat(fd, &st) != 0 || uint64_t(st.st_size) != size)) return std::nullopt;
  return mapped;
}

}  // namespace

std::optional<FileBytes> FileBytes::map(int fd, size_t size) {
  if (size == 0) return std::nullopt;
  void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (at == MAP_FAILED) return std::nullopt;
  return FileBytes(at, size);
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
  if (file->size() >= kMappedFrom && file->size() <= limit)
    if ((result.content = map_whole(file->fd(), size_t(file->size())))) return result;
  // A file that shrank meanwhile gives its shorter content, and decoding sees the short file.
  if (std::optional<util::RawBytes> copy = platform::read_start(*file, limit, util::small_page_raw_bytes()))
    result.content = FileBytes(std::move(*copy));
  return result;
}

}  // namespace persist
