/*
 * Picks one order from the query's bounds, computes every hit's key once through ref_keys, and
 * sorts by it; the checks run in priority order: size, then time, then path.
 */
#include "features/search/search_order.h"

#include <string>

#include "features/search/keyed_order.h"
#include "features/search/ref_keys.h"
#include "features/search/sort_keys.h"

namespace search {

bool order_hits(state::ResultSet& hits, const state::AppState::IndexMap& indexes, const query::Spec& spec) {
  if (spec.size_min) {
    const bool on_disk = spec.size_on_disk;
    const auto largest_first = [on_disk](const mft::VolumeIndex& index, uint32_t row) {
      return descending(size_key(index, row, on_disk));
    };
    order_by_keys(hits, ref_keys(hits, indexes, largest_first, descending(0)));
    return true;
  }
  // This comes after the size branch, so a lower size bound answers true even with no hits, while
  // the other orders need at least one.
  if (hits.empty()) return false;
  if (spec.mtime_min || spec.mtime_max) {
    const auto newest_first = [](const mft::VolumeIndex& index, uint32_t row) {
      return descending(time_key(index, row));
    };
    order_by_keys(hits, ref_keys(hits, indexes, newest_first, descending(time_key_of(0))));
    return true;
  }
  if (hits.size() > kMaxPathSortedHits) return false;
  order_by_keys(hits, ref_keys(hits, indexes, path_key, std::string()));
  return true;
}

}  // namespace search
