#include "live/mount_points_below.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace live {

namespace {

// The path of `point` below `root` ("" when it is not strictly below it).
std::string_view rest_below(std::string_view root, std::string_view point) {
  const std::string_view prefix = root == "/" ? std::string_view() : root;
  if (point.size() <= prefix.size() + 1 || !point.starts_with(prefix) || point[prefix.size()] != '/') return {};
  std::string_view rest = point.substr(prefix.size() + 1);
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  return rest;
}

bool inside(std::string_view rest, std::string_view outer) {
  return rest.size() > outer.size() && rest.starts_with(outer) && rest[outer.size()] == '/';
}

}  // namespace

std::vector<std::string> MountPointsBelow::update(const std::vector<std::string>& points) {
  std::vector<std::string> now;
  for (const std::string& point : points)
    if (const std::string_view rest = rest_below(root_, point); !rest.empty()) now.emplace_back(rest);
  std::sort(now.begin(), now.end());
  std::vector<std::string> changed;
  std::set_symmetric_difference(now.begin(), now.end(), below_.begin(), below_.end(), std::back_inserter(changed));
  below_ = std::move(now);
  if (std::exchange(first_, false)) return {};
  // Sorted, so a folder comes before everything inside it; equal points come once.
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  std::vector<std::string> outermost;
  for (std::string& rest : changed)
    if (std::none_of(outermost.begin(), outermost.end(), [&](const std::string& o) { return inside(rest, o); }))
      outermost.push_back(std::move(rest));
  return outermost;
}

}  // namespace live
