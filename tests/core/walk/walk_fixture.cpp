/*
 * Builds a test tree on disk, lists it twice into the same path-to-row map (once with
 * std::filesystem and lstat, once from a volume index's rows), and compares the two maps; it also
 * supplies a memory stream for reports and three folder readers. Keys are paths relative to the
 * root, so expect_same_listing can match entries one by one. make_fixture throws on any failed
 * mkdir, symlink, mkfifo or utimensat, so it needs a folder where none of these names exist yet.
 */
#include "walk_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "base/text/utf8.h"

namespace walk_testing {

namespace fs = std::filesystem;

std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << (r.is_dir ? "dir" : "file") << " size " << r.size << " alloc " << r.alloc << " mtime " << r.mtime;
}

void write_file(const std::string& path, size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  out << std::string(bytes, 'x');
  if (!out) throw std::runtime_error("cannot write " + path);
}

namespace {

void check(int rc, const std::string& what) {
  if (rc != 0) throw std::runtime_error("fixture: " + what);
}

}  // namespace

void make_fixture(const std::string& dir) {
  // Parents come before their children because mkdir creates one level at a time.
  for (const char* d : {"a", "a/b", "a/b/c", "empty", "bad\xff", "many"}) check(::mkdir((dir + "/" + d).c_str(), 0755), d);
  write_file(dir + "/top.bin", 1);
  write_file(dir + "/a/x.txt", 5000);
  write_file(dir + "/a/b/y.dat", 70'000);
  write_file(dir + "/a/b/c/z", 0);
  write_file(dir + "/bad\xff/inner.txt", 10);
  write_file(dir + "/caf\xe9.txt", 3);
  check(::symlink("a", (dir + "/link-to-dir").c_str()), "link-to-dir");
  check(::symlink("a/x.txt", (dir + "/link-to-file").c_str()), "link-to-file");
  check(::symlink("nowhere", (dir + "/dangling").c_str()), "dangling");
  check(::mkfifo((dir + "/pipe").c_str(), 0644), "pipe");
  write_file(dir + "/old.txt", 20);
  // The first time is the access time, left alone by UTIME_OMIT. The second is the mtime: -86401 s
  // plus 0.5 s, which is -86,400,500 ms, the value of kOldMtimeMs.
  const timespec old[2] = {{0, UTIME_OMIT}, {-86'401, 500'000'000}};
  check(::utimensat(AT_FDCWD, (dir + "/old.txt").c_str(), old, AT_SYMLINK_NOFOLLOW), "old.txt");
  // There are 2500 names of about 95 bytes each, roughly 237,000 bytes of names, which is more
  // than one 128 KiB read.
  for (int i = 0; i < 2500; ++i) {
    const std::string name = std::string(90, 'n') + "-" + std::to_string(i);
    write_file(dir + "/many/" + name, 0);
  }
}

Listing disk_listing(const std::string& root) {
  Listing out;
  // The iterator does not follow directory links, so link-to-dir is one entry and the contents of
  // a are not listed a second time.
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    std::string relative;
    for (const fs::path& part : e.path().lexically_relative(root)) {
      if (!relative.empty()) relative += '/';
      // Each component is decoded on its own and joined with '/', so a name that is not UTF-8
      // still gives a key shaped like an index path.
      relative += text::from_utf8_lossy(part.native());
    }
    struct stat st;
    // lstat reports each link itself, and a dangling link does not fail.
    check(::lstat(e.path().c_str(), &st), "lstat " + e.path().native());
    Row r;
    r.is_dir = S_ISDIR(st.st_mode);
    // Directories keep size and alloc at 0; st_blocks is counted here in 512-byte units.
    if (!r.is_dir) r.size = uint64_t(st.st_size), r.alloc = uint64_t(st.st_blocks) * 512;
    // For old.txt, tv_sec is -86401 and tv_nsec is 500,000,000, so this gives -86,401,000 + 500 =
    // -86,400,500.
    r.mtime = int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
    out[relative] = r;
  }
  return out;
}

Listing index_listing(const mft::VolumeIndex& index) {
  Listing out;
  const std::string prefix = index.root == "/" ? "/" : index.root + "/";
  for (uint32_t i = 0; i < index.rows.size(); ++i) {
    const mft::Entry& e = index.rows[i];
    std::string path = index.full_path(i);
    // Paths that do not start with the prefix are kept whole.
    if (path.starts_with(prefix)) path.erase(0, prefix.size());
    out[path] = Row{e.is_dir, e.size, e.alloc, e.mtime};
  }
  return out;
}

Listing without_times_before_1970(Listing listing) {
  for (auto& [path, row] : listing)
    if (row.mtime < 0) row.mtime = 0;
  return listing;
}

void expect_same_listing(const Listing& got, const Listing& want) {
  for (const auto& [path, row] : want) {
    const auto it = got.find(path);
    if (it == got.end()) {
      ADD_FAILURE() << "missing: " << path;
    } else if (!(it->second == row)) {
      ADD_FAILURE() << path << ": got " << it->second << ", want " << row;
    }
  }
  // A second pass reports the entries that only got has.
  for (const auto& [path, row] : got)
    if (!want.count(path)) ADD_FAILURE() << "extra: " << path << " " << row;
}

CapturedReport::CapturedReport() : file_(::open_memstream(&buffer_, &size_)) {}

CapturedReport::~CapturedReport() {
  // Closing the stream finishes buffer_ before it is freed.
  std::fclose(file_);
  std::free(buffer_);
}

std::string CapturedReport::text() {
  // Without the flush, buffer_ and size_ may not yet hold the lines written so far.
  std::fflush(file_);
  return std::string(buffer_, size_);
}

std::optional<walk::OpenFolder> DenyingReader::read(const walk::FolderRef& folder, walk::FolderListing& out) const {
  // A denied folder never reaches inner_.
  if (denied_.count(std::string(folder.path))) return std::nullopt;
  return inner_.read(folder, out);
}

std::optional<walk::OpenFolder> RecordingReader::read(const walk::FolderRef& folder, walk::FolderListing& out) const {
  {
    // read is const and may run on several threads at once, so the mutable paths_ is guarded.
    std::lock_guard lock(mutex_);
    paths_.emplace_back(folder.path);
  }
  return inner_.read(folder, out);
}

std::vector<std::string> RecordingReader::paths() const {
  std::lock_guard lock(mutex_);
  return paths_;
}

std::optional<walk::OpenFolder> FakeTreeReader::read(const walk::FolderRef& folder, walk::FolderListing& out) const {
  const auto it = folders_.find(std::string(folder.path));
  if (it == folders_.end()) return std::nullopt;
  // Clearing first keeps entries from an earlier folder out of this listing.
  out.clear();
  for (const auto& [name, is_dir] : it->second) {
    walk_mac::BulkEntry e;
    e.name = name;
    e.is_dir = is_dir;
    e.size = is_dir ? 0 : 1;
    // Every entry gets the same dev, so no folder looks like a mount.
    e.dev = dev_;
    out.add(e);
  }
  return walk::OpenFolder();
}

}  // namespace walk_testing
