#include "features/analysis/audit/unindexed.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <memory>
#include <string_view>

#include "base/path/path_rules.h"
#include "base/spelled_path.h"
#include "base/text/utf8.h"
#include "base/text/lower.h"
#include "core/util/parallel_for.h"

namespace audit {

namespace {

constexpr size_t kSharedFolders = 16;  // folders enough to keep the listing threads busy
constexpr unsigned kListingThreads = 4;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The path as the index spells it. "/" ends every ill-formed sequence, so the spelling of a
// whole path is the spellings of its names joined.
std::string spelled(std::string path) {
  if (!text::is_valid_utf8(path)) return text::from_utf8_lossy(path);
  return path;
}

// Lists folders depth first into one listing; the walks of several threads share one count of
// the files counted, for the limit.
class DiskWalk {
 public:
  DiskWalk(DiskListing& out, const std::atomic<bool>& stop, std::atomic<size_t>& listed, const ListingLimit& limit)
      : out_(out), stop_(stop), listed_(listed), limit_(limit) {}

  // The folder's own files, and its subfolders (on the same file system) to list next.
  std::vector<std::string> entries(const std::string& path, dev_t device) {
    std::vector<std::string> folders;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    std::unique_ptr<DIR, DirCloser> dir(fd < 0 ? nullptr : ::fdopendir(fd));
    if (!dir) {
      const int error = errno;
      if (fd >= 0) ::close(fd);
      if (error != ENOENT) out_.unlisted.push_back(spelled(path));
      return folders;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == ".." || done()) continue;
      if (entry->d_type == DT_REG) {
        file(path, name);
      } else if (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode) && st.st_dev == device) folders.push_back(paths::joined(path, entry->d_name));
        else if (S_ISREG(st.st_mode)) file(path, name);
      }
    }
    return folders;
  }

  void folder(const std::string& path, dev_t device) {
    for (const std::string& sub : entries(path, device))
      if (!done()) folder(sub, device);
  }

  bool done() const {
    return listed_.load(std::memory_order_relaxed) >= limit_.files || stop_.load(std::memory_order_relaxed);
  }

 private:
  void file(const std::string& folder, std::string_view name) {
    if (!(limit_.ignore_dotfiles && is_dotfile(name))) listed_.fetch_add(1, std::memory_order_relaxed);
    std::string path = spelled(paths::joined(folder, name));
    out_.hashes.push_back(path_hash(path));
    out_.files.push_back(std::move(path));
  }

  DiskListing& out_;
  const std::atomic<bool>& stop_;
  std::atomic<size_t>& listed_;
  const ListingLimit& limit_;
};

void append_listing(DiskListing& to, DiskListing& part) {
  std::move(part.files.begin(), part.files.end(), std::back_inserter(to.files));
  to.hashes.insert(to.hashes.end(), part.hashes.begin(), part.hashes.end());
  std::move(part.unlisted.begin(), part.unlisted.end(), std::back_inserter(to.unlisted));
}

}  // namespace

KnownPaths::KnownPaths(const std::vector<Item>& items, const std::vector<uint64_t>& hashes)
    : items_(items), next_(items.size(), kEnd) {
  first_.reserve(items.size());
  for (uint32_t i = uint32_t(items.size()); i-- > 0;) {  // backwards, so each chain runs in item order
    bool inserted = false;
    uint32_t& first = first_.get_or_insert(hashes[i], &inserted);
    if (!inserted) next_[i] = first;
    first = i;
  }
}

bool KnownPaths::contains(const std::string& path, uint64_t hash) const {
  const uint32_t* first = first_.find(hash);
  for (uint32_t i = first ? *first : kEnd; i != kEnd; i = next_[i])
    if (items_[i].path == path) return true;
  return false;
}

DiskListing list_disk_files(const std::string& folder, const std::atomic<bool>& stop, const ListingLimit& limit) {
  DiskListing out{folder, {}, {}, {}, 0};
  // A folder whose spelling several names share is one whose files are unknown.
  const platform::OnDisk on_disk = platform::path_on_disk(folder);
  if (on_disk.error == platform::kSharedSpelling) out.unlisted.push_back(folder);
  struct stat st {};
  if (on_disk.error != 0 || ::stat(on_disk.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return out;
  // The top levels one after the other, until there are folders enough to share out; then each
  // of those depth first on a thread of the pool, the parts joined in the folders' order.
  std::atomic<size_t> listed{0};
  DiskWalk top(out, stop, listed, limit);
  std::vector<std::string> level{on_disk.path};
  while (!level.empty() && level.size() < kSharedFolders && !top.done()) {
    std::vector<std::string> next;
    for (const std::string& path : level)
      for (std::string& sub : top.entries(path, st.st_dev)) next.push_back(std::move(sub));
    level = std::move(next);
  }
  std::vector<DiskListing> parts(level.size());
  util::parallel_for(level.size(), util::worker_count(kListingThreads), [&](size_t i) {
    DiskWalk walk(parts[i], stop, listed, limit);
    if (!walk.done()) walk.folder(level[i], st.st_dev);
  });
  for (DiskListing& part : parts) append_listing(out, part);
  out.counted = listed.load();
  return out;
}

DiskOnly unindexed_files(const DiskListing& listing, const KnownPaths& known,
                         const std::unordered_set<std::string>& known_dotfiles, bool ignore_dotfiles) {
  DiskOnly out;
  for (size_t i = 0; i < listing.files.size(); ++i) {
    const std::string& path = listing.files[i];
    if (known.contains(path, listing.hashes[i]) || known_dotfiles.contains(path)) continue;
    const std::string_view name = paths::base_name(path);
    if (ignore_dotfiles && is_dotfile(name)) {
      ++out.dotfiles;
      continue;
    }
    struct stat st {};
    if (platform::stat_spelled(path, st, false) != 0 || !S_ISREG(st.st_mode)) continue;  // gone since the listing
    out.files.push_back({path, text::lower(name), uint64_t(st.st_size), /*unindexed=*/true});
  }
  return out;
}

}  // namespace audit
