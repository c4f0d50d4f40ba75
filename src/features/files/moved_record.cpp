#include "features/files/moved_record.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/platform.h"

namespace files {

namespace {

struct Head {
  uint64_t dev;
  uint64_t ino;
  uint32_t flags;
  uint32_t length;
};
constexpr uint32_t kHasKey = 1;
// A path longer than this is no record of ours: what follows it cannot be read as records.
constexpr uint32_t kMaxPath = 1 << 20;

int flock_again(int fd, int operation) {
  int done;
  do done = ::flock(fd, operation);
  while (done != 0 && errno == EINTR);
  return done;
}

}  // namespace

std::optional<MovedRecord> MovedRecord::open(const std::filesystem::path& file, std::string* fault,
                                             RecordWrite write) {
  platform::UniqueFd fd = platform::open_own_file(file, ::geteuid(), fault);
  if (!fd.valid()) return std::nullopt;
  // No other process shares the record: what it holds was moved by processes that have ended.
  if (flock_again(fd.get(), LOCK_EX | LOCK_NB) == 0 && ::ftruncate(fd.get(), 0) != 0) {
    if (fault) *fault = file.string() + " cannot be emptied: " + std::strerror(errno);
    return std::nullopt;
  }
  // Under the gate's file lock no other process opens the record meanwhile, so turning the
  // exclusive lock into a shared one lets none slip in between.
  if (flock_again(fd.get(), LOCK_SH) != 0) {
    if (fault) *fault = file.string() + " cannot be locked: " + std::strerror(errno);
    return std::nullopt;
  }
  return MovedRecord(std::move(fd), write);
}

std::vector<MovedItem> MovedRecord::read_new() {
  std::vector<MovedItem> items;
  struct stat info {};
  if (::fstat(fd_.get(), &info) != 0 || uint64_t(info.st_size) <= read_to_) return items;
  std::string bytes(uint64_t(info.st_size) - read_to_, '\0');
  const ssize_t got = ::pread(fd_.get(), bytes.data(), bytes.size(), off_t(read_to_));
  bytes.resize(got > 0 ? size_t(got) : 0);
  size_t at = 0;
  while (bytes.size() - at >= sizeof(Head)) {
    Head head;
    std::memcpy(&head, bytes.data() + at, sizeof head);
    if (head.length > kMaxPath || bytes.size() - at - sizeof head < head.length) break;
    MovedItem item{bytes.substr(at + sizeof head, head.length), std::nullopt};
    if (head.flags & kHasKey) item.key = platform::FileKey{dev_t(head.dev), ino_t(head.ino)};
    items.push_back(std::move(item));
    at += sizeof head + head.length;
  }
  read_to_ += at;
  // What is left is a record its writer never finished: the next append starts at an edge.
  if (at < bytes.size()) (void)::ftruncate(fd_.get(), off_t(read_to_));
  return items;
}

int MovedRecord::append(const MovedItem& item) {
  if (item.path.size() > kMaxPath) return ENAMETOOLONG;
  const Head head{item.key ? uint64_t(item.key->dev) : 0, item.key ? uint64_t(item.key->ino) : 0,
                  item.key ? kHasKey : 0, uint32_t(item.path.size())};
  std::string bytes(reinterpret_cast<const char*>(&head), sizeof head);
  bytes += item.path;
  // The whole record at the end known, in one write: the lock keeps every other writer out.
  ssize_t written;
  do written = write_(fd_.get(), bytes.data(), bytes.size(), off_t(read_to_));
  while (written < 0 && errno == EINTR);
  if (written != ssize_t(bytes.size())) {
    const int error = written < 0 ? errno : ENOSPC;
    (void)::ftruncate(fd_.get(), off_t(read_to_));
    return error;
  }
  read_to_ += bytes.size();
  return 0;
}

}  // namespace files
