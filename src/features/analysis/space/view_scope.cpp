/*
 * Gathers what one folder view reads: the filter state, the generation check, an optional
 * aggregate and the parent rows.
 */
#include "features/analysis/space/view_scope.h"

namespace space {

ViewScope::ViewScope(state::AppState& state, const mft::VolumeIndex& index, const ViewRequest& request,
                     const Clock& clock)
    : index_(index), filtered_(request.filters.any()), generation_(state.space_gen, request.gen) {
  // Only filtered views and by-age views need the aggregate.
  if (filtered_ || request.by_age) aggregate_.emplace(state, request.vol, index, request.filters, clock);
  parents_ = cached_parent_rows(state, request.vol, index);
}

}  // namespace space
