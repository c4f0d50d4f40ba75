/*
 * Keeps the sorted mount points strictly below the root, and after each update returns which of
 * them appeared or disappeared, keeping only the outermost of nested changes.
 */
#include "live/mount_points_below.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

#include "base/path/path_rules.h"

namespace live {

std::vector<std::string> MountPointsBelow::update(const std::vector<std::string>& points) {
  std::vector<std::string> now;
  for (const std::string& point : points)
    if (const std::optional<std::string_view> rest = paths::below(point, root_); rest && !rest->empty())
      now.emplace_back(*rest);
  std::sort(now.begin(), now.end());
  std::vector<std::string> changed;
  // A point mounted twice now but once before differs by one copy, so it counts as changed.
  std::set_symmetric_difference(now.begin(), now.end(), below_.begin(), below_.end(), std::back_inserter(changed));
  below_ = std::move(now);
  if (std::exchange(first_, false)) return {};
  // Sorted, so a folder comes before everything inside it; equal points come once.
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  std::vector<std::string> outermost;
  for (std::string& rest : changed)
    if (std::none_of(outermost.begin(), outermost.end(), [&](const std::string& o) { return paths::is_inside(rest, o); }))
      outermost.push_back(std::move(rest));
  return outermost;
}

}  // namespace live
