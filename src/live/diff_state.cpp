#include "live/diff_state.h"

#include <algorithm>

namespace monitor_mac {

DiffState build_diff_state(const mft::VolumeIndex& index) {
  DiffState state;
  uint64_t highest = mft::kRootFrn;
  state.children.reserve(index.rows.size(), index.dirs + 1);
  for (uint32_t row = 0; row < index.rows.size(); ++row) {
    const mft::Entry& e = index.rows[row];
    highest = std::max(highest, e.frn);
    if (!e.deleted) state.children.add(e.parent, row);
  }
  state.next_frn = highest + 1;
  return state;
}

}  // namespace monitor_mac
