/*
 * Derives the identity of a volume's event history. uuid_hash rejects paths with NUL bytes and
 * file systems without event history. It then looks for the device's UUID in /dev/disk/by-uuid,
 * falls back to the statfs fsid as text, and hashes the result.
 */
#include "live/uuid_hash.h"

#include <sys/stat.h>
#include <sys/vfs.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/remote_file_systems.h"
#include "base/system_areas.h"
#include "core/text/siphash.h"

namespace monitor_mac {

namespace {

// The UUID that /dev/disk/by-uuid lists for the block device `dev`.
std::optional<std::string> uuid_of_device(dev_t dev) {
  std::error_code ec;
  // With `ec`, a missing or unreadable directory gives an empty iteration instead of an exception,
  // so the result is nullopt.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/disk/by-uuid", ec)) {
    struct stat st;
    // stat follows each entry to the block device it names, and that device's st_rdev must equal
    // the volume's st_dev.
    if (::stat(entry.path().c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == dev)
      return entry.path().filename().string();
  }
  return std::nullopt;
}

std::string fsid_text(const fsid_t& fsid) {
  char text[32];
  std::snprintf(text, sizeof text, "fsid:%08x%08x", unsigned(fsid.__val[0]), unsigned(fsid.__val[1]));
  return text;
}

}  // namespace

bool has_no_event_history(int64_t statfs_type) {
  return platform::is_remote_file_system_type(statfs_type) || platform::is_pseudo_file_system_type(statfs_type);
}

std::optional<uint64_t> uuid_hash(std::string_view path) {
  // An embedded NUL would cut the C string short and make statfs and stat look at another path.
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string c_path(path);
  struct statfs fs;
  struct stat st;
  if (::statfs(c_path.c_str(), &fs) != 0 || has_no_event_history(int64_t(fs.f_type))) return std::nullopt;
  if (::stat(c_path.c_str(), &st) != 0) return std::nullopt;
  const std::string identity = uuid_of_device(st.st_dev).value_or(fsid_text(fs.f_fsid));
  text::SipHasher13 hasher;
  hasher.write(identity);
  hasher.write("\xFF");
  return hasher.finish();
}

}  // namespace monitor_mac
