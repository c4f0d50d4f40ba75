/*
 * Decides whether a path falls under an indexed root. index_covers combines three checks. First, a
 * case-insensitive prefix test. Second, a check that the path's leading part is the same folder on
 * disk as the root. Third, for the root "/" only, exclusion of the fixed system areas and of
 * pseudo file-system mounts. The mount list is read once from /proc/self/mountinfo under a mutex
 * and cached as a shared pointer. It can be swapped out, and holders of the old pointer keep their
 * list.
 */
#include "app/coverage.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>

#include "app/system_areas.h"
#include "core/text/ascii.h"
#include "core/text/utf8.h"

namespace platform {

namespace {

// path is prefix or lies below it, byte for byte.
bool is_or_below(std::string_view path, std::string_view prefix) {
  // The separator check stops "/homework" from counting as under "/home".
  return path.starts_with(prefix) && (path.size() == prefix.size() || path[prefix.size()] == '/');
}

bool strictly_below(std::string_view path, std::string_view folder) {
  // A folder is not strictly below itself.
  return path.size() > folder.size() && is_or_below(path, folder);
}

bool in_fixed_system_area(std::string_view path) {
  for (std::string_view area : kNeverEnteredUnderRoot)
    if (is_or_below(path, area)) return true;
  return false;
}

// Both paths name one existing object (links followed).
bool same_object(std::string_view a, std::string_view b) {
  struct stat sa {}, sb {};
  // If either stat fails, for example because a path is missing, the two are not the same object.
  return ::stat(std::string(a).c_str(), &sa) == 0 && ::stat(std::string(b).c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The rule with ASCII case ignored throughout: what the root would cover on a disk that ignores
// case. Only ever used together with the same-folder check.
bool covers_ignoring_case(std::string_view root, std::string_view path) {
  if (path.size() <= root.size()) return false;
  if (!text::ascii_istarts_with(path, root)) return false;
  // A root ending in '/' already carries its separator, so "/" covers "/x". A backslash also
  // counts as a separator here.
  return root.ends_with('/') || path[root.size()] == '/' || path[root.size()] == '\\';
}

bool in_pseudo_mount(std::string_view path) {
  for (const std::string& point : *pseudo_mount_points())
    if (is_or_below(path, point)) return true;
  return false;
}

// Mount points under the fixed areas are never asked: "/" leaves them out anyway, and network
// mounts under "/mnt" or "/media" could keep the question waiting.
MountPoints read_pseudo_mount_points() {
  std::ifstream in("/proc/self/mountinfo");
  std::ostringstream text;
  text << in.rdbuf();
  MountPoints pseudo;
  for (std::string& point : mount_points_of(text.str()))
    if (point != "/" && !in_fixed_system_area(point) && is_pseudo_file_system_at(AT_FDCWD, point.c_str()))
      pseudo.push_back(std::move(point));
  return pseudo;
}

std::mutex& mounts_mutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<const MountPoints>& mounts_slot() {
  static std::shared_ptr<const MountPoints> slot;
  return slot;
}

// "\ooo" escapes of a mountinfo field.
std::string unescape(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    const auto octal = [&](size_t at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
    if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      // Mountinfo writes spaces, tabs, newlines and backslashes as three octal digits. For
      // example, "\040" becomes a space: 0×64 + 4×8 + 0 = 32.
      out.push_back(char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

}  // namespace

bool index_covers(std::string_view root, std::string_view path) {
  // Example: root "/Users" and path "/users/a" pass the case-ignoring test. Then "/users" must
  // stat to the same folder as "/Users", which holds only on a disk that ignores case.
  if (!covers_ignoring_case(root, path) || !same_location(root, path.substr(0, root.size()))) return false;
  // Other roots need only the two checks above. "/" additionally excludes the fixed areas and
  // pseudo mounts, and reaching this line may read mountinfo on first use.
  return root != "/" || !(in_fixed_system_area(path) || in_pseudo_mount(path));
}

bool same_location(std::string_view a, std::string_view b) {
  // Identical strings match without touching the disk. Strings that differ in case are accepted
  // only when both stat to the same device and inode.
  return a == b || (text::ascii_iequals(a, b) && same_object(a, b));
}

std::array<std::string, 2> cloud_containers() {
  const char* home = std::getenv("HOME");
  const std::string base = home != nullptr && text::is_valid_utf8(home) ? home : "";
  return {base + "/Library/CloudStorage", base + "/Library/Mobile Documents"};
}

bool under_cloud_provider(std::string_view path) {
  for (const std::string& container : cloud_containers())
    if (strictly_below(path, container)) return true;
  return false;
}

MountPoints mount_points_of(std::string_view mountinfo) {
  MountPoints points;
  while (!mountinfo.empty()) {
    const size_t eol = mountinfo.find('\n');
    std::string_view line = mountinfo.substr(0, eol);
    mountinfo.remove_prefix(eol == std::string_view::npos ? mountinfo.size() : eol + 1);
    // Skips the first four space-separated fields (mount ID, parent ID, major:minor, root), which
    // leaves the mount point as the fifth field.
    for (int skip = 0; skip < 4 && !line.empty(); ++skip) {
      const size_t space = line.find(' ');
      line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
    }
    const std::string_view field = line.substr(0, line.find(' '));
    // Blank or truncated lines give an empty field and are dropped.
    if (!field.empty()) points.push_back(unescape(field));
  }
  return points;
}

std::shared_ptr<const MountPoints> pseudo_mount_points() {
  std::lock_guard lock(mounts_mutex());
  std::shared_ptr<const MountPoints>& slot = mounts_slot();
  // The first caller reads the list, and later callers share the same pointer until it is
  // replaced.
  if (!slot) slot = std::make_shared<const MountPoints>(read_pseudo_mount_points());
  return slot;
}

std::shared_ptr<const MountPoints> replace_pseudo_mount_points(std::shared_ptr<const MountPoints> points) {
  std::lock_guard lock(mounts_mutex());
  // Returns the previous list. Passing null makes the next pseudo_mount_points call read mountinfo
  // again.
  return std::exchange(mounts_slot(), std::move(points));
}

}  // namespace platform
