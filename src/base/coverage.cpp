#include "base/coverage.h"

#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <utility>

#include "base/mount_table.h"
#include "base/path/folded_stand_in.h"
#include "base/path/path_rules.h"
#include "base/system_areas.h"
#include "base/text/utf8.h"

namespace platform {

namespace {

// Both paths name one existing object (links followed).
bool same_object(std::string_view a, std::string_view b) {
  struct stat sa {}, sb {};
  return ::stat(std::string(a).c_str(), &sa) == 0 && ::stat(std::string(b).c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool in_pseudo_mount(std::string_view path) {
  for (const std::string& point : *pseudo_mount_points())
    if (paths::is_inside_or_equal(path, point)) return true;
  return false;
}

// Mount points under the fixed areas are never asked: "/" leaves them out anyway, and network
// mounts under "/mnt" or "/media" could keep the question waiting.
MountPoints read_pseudo_mount_points() {
  MountPoints pseudo;
  for (std::string& point : mount_points_of(read_mountinfo().value_or("")))
    if (point != "/" && !in_fixed_system_area(point) && is_never_entered_at(AT_FDCWD, point.c_str(), point))
      pseudo.push_back(std::move(point));
  return pseudo;
}

// The kept list, and whether it is the system's (read again when the mount table changes) or a
// test's (kept as it is).
struct MountCache {
  std::mutex mutex;
  std::shared_ptr<const MountPoints> points;
  bool from_system = false;
  MountTableChanges changes;
};

MountCache& mount_cache() {
  static MountCache cache;
  return cache;
}

}  // namespace

bool in_fixed_system_area(std::string_view path) {
  for (std::string_view area : kNeverEnteredUnderRoot)
    if (paths::is_inside_or_equal(path, area)) return true;
  return false;
}

std::optional<paths::Below> place_in_location(std::string_view root, std::string_view path) {
  const paths::Below where = paths::match_below(path, root);
  if (where.how == paths::Match::kNone) return std::nullopt;
  if (where.how == paths::Match::kFolded && !paths::folded_match_stands_in(std::string(where.at), std::string(root)))
    return std::nullopt;
  return where;
}

bool index_covers(std::string_view root, std::string_view path) {
  const std::optional<paths::Below> place = place_in_location(root, path);
  if (!place || place->rest.empty()) return false;
  return root != "/" || !(in_fixed_system_area(path) || in_pseudo_mount(path));
}

bool same_location(std::string_view a, std::string_view b) {
  return a == b || (paths::same_folded(a, b) && same_object(a, b));
}

std::array<std::string, 2> cloud_containers() {
  const char* home = std::getenv("HOME");
  const std::string base = home != nullptr && *home != '\0' && text::is_valid_utf8(home) ? paths::normal(home) : "/";
  return {paths::joined(base, "Library/CloudStorage"), paths::joined(base, "Library/Mobile Documents")};
}

bool under_cloud_provider(std::string_view path) {
  for (const std::string& container : cloud_containers())
    if (paths::is_inside(path, container)) return true;
  return false;
}

MountPoints mount_points_of(std::string_view mountinfo) {
  MountPoints points;
  for (Mount& mount : parse_mountinfo(mountinfo)) points.push_back(std::move(mount.point));
  return points;
}

std::shared_ptr<const MountPoints> pseudo_mount_points() {
  MountCache& cache = mount_cache();
  std::lock_guard lock(cache.mutex);
  const bool first = !cache.points;
  if (first) cache.from_system = true;
  // Polled before the read, so a change during the read is seen at the next question.
  if (cache.from_system && (cache.changes.since_last_ask() || first))
    cache.points = std::make_shared<const MountPoints>(read_pseudo_mount_points());
  return cache.points;
}

std::shared_ptr<const MountPoints> replace_pseudo_mount_points(std::shared_ptr<const MountPoints> points) {
  MountCache& cache = mount_cache();
  std::lock_guard lock(cache.mutex);
  cache.from_system = false;
  return std::exchange(cache.points, std::move(points));
}

}  // namespace platform
