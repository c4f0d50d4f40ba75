/*
 * Refuses any path in a fixed system area when the root is "/", and otherwise returns the coverage
 * rule's placement unchanged.
 */
#include "live/index_paths.h"

#include "base/coverage.h"

namespace monitor_mac {

std::optional<paths::Below> place_in_index(std::string_view root, std::string_view path) {
  if (root == "/" && platform::in_fixed_system_area(path)) return std::nullopt;
  return platform::place_in_location(root, path);
}

}  // namespace monitor_mac
