#include "live/index_paths.h"

#include "base/coverage.h"

namespace monitor_mac {

std::optional<paths::Below> place_in_index(std::string_view root, std::string_view path) {
  if (root == "/" && platform::in_fixed_system_area(path)) return std::nullopt;
  const paths::Below where = paths::match_below(path, root);
  if (where.how == paths::Match::kNone) return std::nullopt;
  return where;
}

}  // namespace monitor_mac
