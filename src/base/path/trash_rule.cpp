#include "base/path/trash_rule.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "base/mount_table.h"
#include "base/path/path_rules.h"

namespace paths {

namespace {

bool is_trash_name(std::string_view name) { return name == ".Trash" || name.starts_with(".Trash-"); }

// A home's Trash by its names: ".local", "share", "Trash" in a row.
constexpr std::string_view kHomeTrashTail[] = {".local", "share", "Trash"};

// Whether the names of `path` (the last one counting only when `or_equal`) hold a Trash folder.
bool named_trash(std::string_view path, bool or_equal) {
  // Most paths hold no such name at all; one search rules them out before any splitting.
  if (path.find(".Trash") == std::string_view::npos && path.find("/Trash") == std::string_view::npos) return false;
  const std::vector<std::string_view> names = components(path);
  const size_t last = or_equal ? names.size() : names.size() - std::min<size_t>(names.size(), 1);
  for (size_t i = 0; i < last; ++i) {
    if (is_trash_name(names[i])) return true;
    if (i >= 2 && names[i] == kHomeTrashTail[2] && names[i - 1] == kHomeTrashTail[1] && names[i - 2] == kHomeTrashTail[0])
      return true;
  }
  return false;
}

std::optional<platform::FileKey> key_of(const std::string& folder) {
  struct stat st {};
  if (::fstatat(AT_FDCWD, folder.c_str(), &st, AT_NO_AUTOMOUNT) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return platform::FileKey{st.st_dev, st.st_ino};
}

std::string real_path(const std::string& folder) {
  char* real = ::realpath(folder.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string out = real;
  ::free(real);
  return out;
}

// The Trash folders that may exist, by path: the home Trash with its parts, and each mount top's.
std::vector<std::string> trash_folders(const std::string& home, const std::vector<std::string>& mount_tops, uid_t uid) {
  std::vector<std::string> folders;
  if (!home.empty()) folders = {home, joined(home, "files"), joined(home, "info")};
  const std::string id = std::to_string(uid);
  for (const std::string& top : mount_tops) {
    for (const std::string& trash : {joined(top, ".Trash-" + id), joined(joined(top, ".Trash"), id)}) {
      folders.push_back(trash);
      folders.push_back(joined(trash, "files"));
    }
  }
  return folders;
}

// Mount points of block devices: only those can hold a Trash at their top that a user's files
// were moved to. Network and pseudo file systems are never asked, so no question waits on a
// server.
std::vector<std::string> block_device_mount_tops() {
  std::vector<std::string> tops;
  for (platform::Mount& mount : platform::parse_mountinfo(platform::read_mountinfo().value_or("")))
    if (mount.source.starts_with("/dev/")) tops.push_back(std::move(mount.point));
  std::sort(tops.begin(), tops.end());
  tops.erase(std::unique(tops.begin(), tops.end()), tops.end());
  return tops;
}

std::string working_folder() {
  char buf[4096];
  return ::getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string("/");
}

// What the home Trash's folders are now, without following links: the first move to the Trash
// makes them, and a "files" turned into a link sends what is trashed elsewhere. A kept rule whose
// home Trash no longer looks so is made again.
struct HomeLook {
  std::string home;
  std::vector<std::pair<ino_t, mode_t>> folders;  // home, files, info; (0, 0) where none is

  static HomeLook of(std::string home) {
    HomeLook look{std::move(home), {}};
    for (const std::string& folder : {look.home, joined(look.home, "files"), joined(look.home, "info")}) {
      struct stat st {};
      const bool there = !look.home.empty() && ::lstat(folder.c_str(), &st) == 0;
      look.folders.emplace_back(there ? st.st_ino : 0, there ? st.st_mode : 0);
    }
    return look;
  }
  bool operator==(const HomeLook&) const = default;
};

}  // namespace

std::string home_trash(const platform::EnvLookup& env, std::string_view cwd) {
  const char* data = env("XDG_DATA_HOME");
  std::string base;
  if (data != nullptr && data[0] != '\0') {
    base = data[0] == '/' ? std::string(data) : joined(cwd, data);
  } else {
    const char* home = env("HOME");
    if (home == nullptr || home[0] == '\0') return {};
    base = joined(home, ".local/share");
  }
  return normal(joined(base, "Trash"));
}

TrashRule::TrashRule(std::string home_trash, std::vector<std::string> mount_tops, uid_t uid) {
  spelled_.push_back(std::move(home_trash));
  for (const std::string& folder : trash_folders(spelled_.front(), mount_tops, uid)) {
    const std::optional<platform::FileKey> key = key_of(folder);
    if (!key) continue;
    keys_.push_back(*key);
    // A folder reached through a link lies, as the indexes spell it, at its real path.
    std::string real = real_path(folder);
    if (!real.empty() && real != folder && !named_trash(real, true)) spelled_.push_back(std::move(real));
  }
}

std::shared_ptr<const TrashRule> TrashRule::system() {
  static std::mutex lock;
  static std::shared_ptr<const TrashRule> kept;
  static HomeLook kept_look;
  static platform::MountTableChanges mounts;
  const HomeLook look = HomeLook::of(home_trash([](const char* name) { return ::getenv(name); }, working_folder()));
  std::lock_guard hold(lock);
  // Polled before the read, so a change during the read is seen at the next question.
  const bool mounts_changed = mounts.since_last_ask();
  if (!kept || mounts_changed || !(look == kept_look)) {
    kept = std::make_shared<const TrashRule>(look.home, block_device_mount_tops(), ::getuid());
    kept_look = look;
  }
  return kept;
}


bool TrashRule::spelled_inside(std::string_view path, bool or_equal) const {
  for (const std::string& folder : spelled_) {
    if (folder.empty()) continue;
    if (or_equal ? is_inside_or_equal(path, folder) : is_inside(path, folder)) return true;
  }
  return named_trash(path, or_equal);
}

bool TrashRule::contains(std::string_view path) const { return spelled_inside(path, false); }

bool TrashRule::contains_or_is(std::string_view path) const { return spelled_inside(path, true); }

bool TrashRule::is_trash(const platform::FileKey& folder) const {
  return std::find(keys_.begin(), keys_.end(), folder) != keys_.end();
}

bool TrashRule::any_is_trash(std::span<const platform::FileKey> folders) const {
  return std::any_of(folders.begin(), folders.end(), [&](const platform::FileKey& key) { return is_trash(key); });
}

}  // namespace paths
