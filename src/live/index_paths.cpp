#include "live/index_paths.h"

#include "base/system_areas.h"
#include "base/text/ascii.h"

namespace monitor_mac {

namespace {

std::string_view trim_slashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string_view> rest_below_root(std::string_view root, std::string_view path) {
  if (root == "/") {
    if (path.empty() || path.front() != '/') return std::nullopt;
    return trim_slashes(path);
  }
  if (!text::ascii_istarts_with(path, root)) return std::nullopt;
  std::string_view rest = path.substr(root.size());
  if (!rest.empty() && rest.front() != '/') return std::nullopt;
  return trim_slashes(rest);
}

std::string child_path(std::string_view dir, std::string_view name) {
  std::string path;
  path.reserve(dir.size() + 1 + name.size());
  path.append(dir);
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

bool in_system_area(std::string_view root, std::string_view path) {
  if (root != "/") return false;
  for (std::string_view area : platform::kNeverEnteredUnderRoot) {
    if (path.starts_with(area) && (path.size() == area.size() || path[area.size()] == '/')) return true;
  }
  return false;
}

}  // namespace monitor_mac
