#include "base/spelled_path.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "base/path/path_rules.h"
#include "base/text/utf8.h"

namespace platform {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

}  // namespace

bool holds_replacement(std::string_view spelled) { return spelled.find(kReplacement) != std::string_view::npos; }

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Spellings, looked up by view without a copy.
struct SpellingHash {
  using is_transparent = void;
  size_t operator()(std::string_view spelling) const { return std::hash<std::string_view>()(spelling); }
};

// The entries of one folder whose spellings hold U+FFFD, by spelling: the one name on disk, or
// none when several share it; as listed while the folder had this device, inode and
// modification time (read before the listing, so a change during it shows as a change).
struct Listing {
  std::string folder;
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime {};
  std::unordered_map<std::string, std::optional<std::string>, SpellingHash, std::equal_to<>> by_spelling;

  bool describes(const std::string& path, const struct stat& st) const {
    return folder == path && st.st_dev == dev && st.st_ino == ino && st.st_mtim.tv_sec == mtime.tv_sec &&
           st.st_mtim.tv_nsec == mtime.tv_nsec;
  }
};

bool list(const std::string& folder, const struct stat& st, Listing& out, int& error) {
  const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) {
    error = errno;
    return false;
  }
  out = Listing{folder, st.st_dev, st.st_ino, st.st_mtim, {}};
  errno = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    std::string spelling = text::is_valid_utf8(name) ? std::string(name) : text::from_utf8_lossy(name);
    if (!holds_replacement(spelling)) continue;
    const auto [slot, added] = out.by_spelling.try_emplace(std::move(spelling), std::string(name));
    if (!added) slot->second.reset();
  }
  error = errno;  // a listing cut short cannot tell one match from several
  return error == 0;
}

// The listings of the folders last looked in, shared by every thread, while each folder is
// unchanged: the files of a folder of names that are not UTF-8 cost one listing, not one each,
// also when workers alternate between a folder and the one that holds its copies. At most
// kMaxHeld names are held in all (about 200 B each), the oldest listings going first; a folder of
// more such names than that is listed for every lookup.
class RecentListings {
 public:
  // The entry of `folder` spelled `component`; otherwise sets `error`.
  std::optional<std::string> find(const std::string& folder, std::string_view component, int& error) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
      error = errno;
      return std::nullopt;
    }
    const std::lock_guard lock(mutex_);
    const Listing* listing = held(folder, st);
    Listing fresh;
    if (!listing) {
      if (!list(folder, st, fresh, error)) return std::nullopt;
      listing = keep(std::move(fresh));
    }
    const auto found = listing->by_spelling.find(component);
    if (found == listing->by_spelling.end()) error = ENOENT;
    else if (!found->second) error = kSharedSpelling;
    if (error != 0) return std::nullopt;
    return found->second;
  }

 private:
  static constexpr size_t kFolders = 8;
  static constexpr size_t kMaxHeld = 262144;

  // The listing of the folder as it is now, moved to the front; none when it is not held.
  const Listing* held(const std::string& folder, const struct stat& st) {
    for (auto it = recent_.begin(); it != recent_.end(); ++it) {
      if (!it->describes(folder, st)) continue;
      std::rotate(recent_.begin(), it, it + 1);
      return &recent_.front();
    }
    return nullptr;
  }

  const Listing* keep(Listing&& listing) {
    std::erase_if(recent_, [&](const Listing& old) { return old.folder == listing.folder; });
    const size_t names = listing.by_spelling.size();
    if (names > kMaxHeld) {
      unkept_ = std::move(listing);
      return &unkept_;
    }
    size_t held = names;
    for (const Listing& old : recent_) held += old.by_spelling.size();
    while (!recent_.empty() && (recent_.size() == kFolders || held > kMaxHeld)) {
      held -= recent_.back().by_spelling.size();
      recent_.pop_back();
    }
    recent_.push_front(std::move(listing));
    return &recent_.front();
  }

  std::mutex mutex_;
  std::deque<Listing> recent_;  // the most recent first
  Listing unkept_;              // a folder too large to keep, for the lookup in hand
};

// Appends to `path` (the folder as on disk so far) the one entry of that folder whose spelling
// is `component`; otherwise sets `error`.
bool append_entry(std::string& path, std::string_view component, int& error) {
  static RecentListings& listings = *new RecentListings;  // never destroyed: workers may still look at exit
  const std::optional<std::string> found = listings.find(path.empty() ? "." : path, component, error);
  if (found) path.append(*found);
  return found.has_value();
}

}  // namespace

OnDisk path_on_disk(std::string_view spelled) {
  OnDisk out;
  if (!holds_replacement(spelled)) {
    out.path = spelled;
    return out;
  }
  // The spelling is copied as it is between the names looked up, so that nothing but those
  // names changes.
  out.path.reserve(spelled.size());
  paths::ComponentCursor cursor(spelled);
  size_t copied = 0;
  for (std::string_view component = cursor.next(); !component.empty(); component = cursor.next()) {
    if (!holds_replacement(component)) continue;
    const size_t start = cursor.end() - component.size();
    out.path.append(spelled.substr(copied, start - copied));
    if (!append_entry(out.path, component, out.error)) return out;
    copied = cursor.end();
  }
  out.path.append(spelled.substr(copied));
  return out;
}

namespace {

// call(the path on disk), or -1 with errno when the spelling names none.
template <typename Call>
int with_path_on_disk(const std::string& spelled, const Call& call) {
  if (!holds_replacement(spelled)) return call(spelled);
  const OnDisk on_disk = path_on_disk(spelled);
  if (on_disk.error == 0) return call(on_disk.path);
  errno = on_disk.error;
  return -1;
}

}  // namespace

int open_spelled(const std::string& spelled, int flags) {
  return with_path_on_disk(spelled, [&](const std::string& path) { return ::open(path.c_str(), flags); });
}

int stat_spelled(const std::string& spelled, struct stat& st, bool follow_links) {
  return with_path_on_disk(spelled, [&](const std::string& path) {
    return follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  });
}

}  // namespace platform
