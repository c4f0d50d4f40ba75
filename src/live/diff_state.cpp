/*
 * Builds the diffing's child lists and next free frn from row parents, either given or read from
 * an index's rows.
 */
#include "live/diff_state.h"

#include <algorithm>

namespace monitor_mac {

DiffState build_diff_state(const ChildLists::RowParents& rows) {
  DiffState state;
  state.children = ChildLists::of_parents(rows);
  // Never at or below the root's frn, even when every row's frn is lower.
  state.next_frn = std::max(rows.highest_frn, mft::kRootFrn) + 1;
  return state;
}

DiffState build_diff_state(const mft::VolumeIndex& index) {
  return build_diff_state(ChildLists::RowParents::of(index.rows));
}

}  // namespace monitor_mac
