// How a walker reads one folder: the seam between the walk and the file system.
//
// A reader lists one folder into a FolderListing: for every entry other than "." and "..", its
// name and the attributes a row needs (walk_mac::BulkEntry). There are two readers, the bulk read
// (getdents64 + statx, walk_mac::BulkReader) and the ordinary listing (readdir + fstatat,
// walk_portable::ListingReader); tests put fakes in their place to play folders that cannot be
// read, which running as root would never show.
//
// Names are bytes on Linux. A listing keeps them as read, so that a subfolder is opened by its
// own bytes relative to its parent's descriptor; only rows carry the lossy UTF-8 text. Readers
// hold no state and are shared by all workers; each worker brings its own FolderListing, whose
// buffers are reused from folder to folder so that reading a folder allocates nothing once warm.
#pragma once

#include <dirent.h>
#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace walk_mac {

// One entry read from a folder.
struct BulkEntry {
  std::string_view name;  // the bytes as on disk; rows store text::from_utf8_lossy of them
  uint64_t size = 0;      // logical bytes; 0 for folders
  uint64_t alloc = 0;     // allocated bytes; 0 for folders
  int64_t mtime = 0;      // ms since 1970, 0 when not reported
  bool is_dir = false;    // a folder; symbolic links and everything else are files
  uint64_t dev = 0;       // the entry's device: a folder on another device than its parent is a mount
  uint64_t ino = 0;       // with dev, which file it is
  uint64_t links = 1;     // its hard link count, 1 when not reported
};

}  // namespace walk_mac

namespace walk {

// Where the folder to read is: `name` relative to `at_fd`, which is either an open ancestor
// (name is then the folder's own name) or AT_FDCWD (name is then its whole path).
struct FolderRef {
  int at_fd = AT_FDCWD;
  const char* name = "";
  std::string_view path;  // the whole path, as bytes
};

// An open folder: a descriptor, or a directory stream that owns one. Move-only; closes on
// destruction. The empty state stands for a fake's folder that has no descriptor.
class OpenFolder {
 public:
  OpenFolder() = default;
  explicit OpenFolder(int fd) : fd_(fd) {}
  explicit OpenFolder(DIR* dir) : dir_(dir), fd_(::dirfd(dir)) {}
  OpenFolder(OpenFolder&& other) noexcept : dir_(other.dir_), fd_(other.fd_) { other.release(); }
  OpenFolder& operator=(OpenFolder&& other) noexcept;
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder() { close(); }

  // The descriptor, or -1 in the empty state.
  int fd() const { return fd_; }

 private:
  void close();
  void release() { dir_ = nullptr, fd_ = -1; }
  DIR* dir_ = nullptr;
  int fd_ = -1;
};

// The entries of one folder in the order read, with their names in one arena.
class FolderListing {
 public:
  // The bulk read hands getdents64 this many bytes at a time.
  static constexpr size_t kBulkBufferBytes = 128 * 1024;

  void clear() {
    entries_.clear();
    name_offsets_.clear();
    names_.clear();
  }
  // Copies the entry, its name included.
  void add(const walk_mac::BulkEntry& entry);

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // The entry; its name points into the listing and lives until the next clear or add.
  walk_mac::BulkEntry operator[](size_t i) const;

  // Scratch space of kBulkBufferBytes for the bulk read, allocated on first use.
  char* bulk_buffer();

 private:
  std::vector<walk_mac::BulkEntry> entries_;  // names are empty here; see name_offsets_
  std::vector<size_t> name_offsets_;
  std::string names_;
  std::unique_ptr<char[]> bulk_buffer_;
};

// "." and "..", which no listing reports.
inline bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

class FolderReader {
 public:
  virtual ~FolderReader() = default;
  // Lists the folder into `out` (cleared first) and returns it still open, so that its
  // subfolders can be examined and opened relative to it. None when it cannot be listed at all.
  virtual std::optional<OpenFolder> read(const FolderRef& folder, FolderListing& out) const = 0;
};

}  // namespace walk
