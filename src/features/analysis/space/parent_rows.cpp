/*
 * Builds the parent row of every row in slices on several threads and keeps one shared list in
 * parent_cache, keyed by volume, row count and change stamp, so later passes reuse it until the
 * index changes.
 */
#include "features/analysis/space/parent_rows.h"

#include <algorithm>

#include "core/mft/tree_levels.h"
#include "core/util/parallel_for.h"

namespace space {

std::vector<uint32_t> build_parent_rows(const mft::VolumeIndex& index) {
  const size_t n = index.rows.size();
  std::vector<uint32_t> parents(n);
  // Each thread writes only the entries of its own slice of kSliceRows rows, so no lock is needed;
  // an empty index gives no slices and an empty list.
  util::parallel_for((n + mft::kSliceRows - 1) / mft::kSliceRows, mft::pass_threads(n), [&](size_t slice) {
    const size_t end = std::min(n, (slice + 1) * mft::kSliceRows);
    for (size_t row = slice * mft::kSliceRows; row < end; ++row) {
      const mft::Entry& e = index.rows[row];
      // A parent not held by frn_index comes back as FrnMap::kNone, which the assert below ties to
      // kNoParentRow.
      parents[row] = e.frn == mft::kRootFrn ? state::kNoParentRow : index.frn_index.find(e.parent);
    }
  });
  static_assert(mft::FrnMap::kNone == state::kNoParentRow);
  return parents;
}

ParentRows cached_parent_rows(state::AppState& state, uint32_t vol, const mft::VolumeIndex& index) {
  auto cache = state.parent_cache.lock();
  // All three keys must match; a new change stamp alone forces a rebuild.
  if (*cache && (*cache)->vol == vol && (*cache)->rows == index.rows.size() &&
      (*cache)->change_stamp == index.change_stamp)
    return (*cache)->parents;
  // The build runs while parent_cache is held, so a second caller waits and then finds this list
  // instead of building its own.
  ParentRows built = std::make_shared<const std::vector<uint32_t>>(build_parent_rows(index));
  *cache = state::ParentCache{vol, index.rows.size(), index.change_stamp, built};
  return built;
}

void ready_parent_rows(state::AppState& state, uint32_t vol) {
  const auto indexes = state.indexes.lock_shared();
  // A volume with no installed index does nothing.
  if (const auto found = indexes->find(vol); found != indexes->end()) cached_parent_rows(state, vol, found->second);
}

}  // namespace space
