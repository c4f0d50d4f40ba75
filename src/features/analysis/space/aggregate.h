// Filtered folder aggregates: for one index and one set of filters, the allocated bytes of the
// passing files summed into every folder above them, with the newest time among them.
//
// A passing file counts into its own row and its nearest 257 ancestor folders (the climb ends
// early at the root or where the parent is not in the index); `total` sums every passing file.
// The last aggregate stays in `agg_cache`, keyed by volume id, row count, change stamp and the
// three filters: drilling down with unchanged filters costs no second pass, and any edit of the
// index (a live deletion, a move to the Trash, an installation anew with the same row count, a
// re-flag) changes the stamp and so the key. The age limits are those of the moment of the pass:
// a cached aggregate is reused even after the clock has passed a day boundary.
//
// Lock order: the caller holds `indexes`, then `agg_cache`; a miss takes `parent_cache` inside
// it for the parent list and releases it before the pass.
#pragma once

#include <cstdint>
#include <vector>

#include "features/analysis/space/space_filters.h"
#include "app/state/app_state.h"
#include "core/mft/volume_index.h"

namespace space {

using AggGuard = state::Guarded<std::optional<state::AggCache>>::Guard;

// The aggregate of index under these filters at time now_ms (the key is left to the caller).
state::AggCache compute_aggregate(const mft::VolumeIndex& index, const std::vector<uint32_t>& parent_rows,
                                  const SpaceFilters& filters, int64_t now_ms);

// The aggregate of exactly this key, from the cache or computed and stored in it. `held` is the
// caller's guard of state.agg_cache; the result is valid while it holds the lock.
const state::AggCache& cached_aggregate(AggGuard& held, state::AppState& state, uint32_t vol,
                                        const mft::VolumeIndex& index, const SpaceFilters& filters,
                                        const Clock& clock);

// cached_aggregate with the lock held for the object's life.
class HeldAggregate {
 public:
  HeldAggregate(state::AppState& state, uint32_t vol, const mft::VolumeIndex& index, const SpaceFilters& filters,
                const Clock& clock)
      : guard_(state.agg_cache.lock()), aggregate_(cached_aggregate(guard_, state, vol, index, filters, clock)) {}

  const state::AggCache& operator*() const { return aggregate_; }
  const state::AggCache* operator->() const { return &aggregate_; }

 private:
  AggGuard guard_;
  const state::AggCache& aggregate_;
};

}  // namespace space
