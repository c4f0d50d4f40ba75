/*
 * Totals, for every row of a volume index, the allocated bytes of the live files that pass the
 * filters at or below that row, and their newest mtime. It does this by climbing each file's
 * parent rows. cached_aggregate keeps one such result in the guarded slot and recomputes it only
 * when the key changes.
 */
#include "analysis/space/aggregate.h"

#include "analysis/space/parent_rows.h"

namespace space {

namespace {
// A file reaches its own row and at most this many ancestors.
constexpr unsigned kMaxAncestors = 257;
}  // namespace

state::AggCache compute_aggregate(const mft::VolumeIndex& index, const std::vector<uint32_t>& parent_rows,
                                  const SpaceFilters& filters, int64_t now_ms) {
  const FileFilter filter(filters, now_ms);
  const size_t n = index.rows.size();
  state::AggCache out;
  out.sizes.assign(n, 0);
  out.newest.assign(n, state::kNoNewest);
  for (size_t row = 0; row < n; ++row) {
    const mft::Entry& e = index.rows[row];
    if (e.deleted || e.is_dir || !filter.passes(e)) continue;
    out.total += e.alloc;
    uint32_t at = uint32_t(row);
    // At steps 0 the file's own row is added, and the loop stops once steps reaches 257. A file
    // therefore reaches its row and 257 ancestors, and a parent chain that loops still ends.
    for (unsigned steps = 0;; ++steps) {
      out.sizes[at] += e.alloc;
      if (e.mtime > out.newest[at]) out.newest[at] = e.mtime;
      at = parent_rows[at];
      if (at == state::kNoParentRow || steps == kMaxAncestors) break;
    }
  }
  return out;
}

const state::AggCache& cached_aggregate(AggGuard& held, state::AppState& state, uint32_t vol,
                                        const mft::VolumeIndex& index, const SpaceFilters& filters,
                                        const Clock& clock) {
  // The clock is not part of the key, so a cache hit keeps the age filters as they stood when the
  // result was computed.
  const state::AggKey key{vol,
                          index.rows.size(),
                          index.change_stamp,
                          filters.older_days,
                          filters.younger_days,
                          filters.min_bytes};
  std::optional<state::AggCache>& cache = *held;
  if (cache && cache->key == key) return *cache;
  const ParentRows parents = cached_parent_rows(state, vol, index);
  cache.reset();  // the old vectors go before the new ones are made
  cache = compute_aggregate(index, *parents, filters, clock());
  cache->key = key;
  return *cache;
}

}  // namespace space
