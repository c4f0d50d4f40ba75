/*
 * Collects every installed index with its volume id, then sorts stably by root, so equal roots
 * keep the map's iteration order.
 */
#include "features/search/root_order.h"

#include <algorithm>

namespace search {

std::vector<InstalledIndex> indexes_by_root(const state::AppState::IndexMap& indexes) {
  std::vector<InstalledIndex> ordered;
  ordered.reserve(indexes.size());
  for (const auto& [vol, index] : indexes) ordered.push_back({vol, &index});
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const InstalledIndex& a, const InstalledIndex& b) { return a.index->root < b.index->root; });
  return ordered;
}

}  // namespace search
