#include "live/diff_state.h"

#include <algorithm>

namespace monitor_mac {

DiffState build_diff_state(const mft::VolumeIndex& index) {
  DiffState state;
  uint64_t highest = mft::kRootFrn;
  state.children = ChildLists::of_rows(index.rows);
  for (const mft::Entry& e : index.rows) highest = std::max(highest, e.frn);
  state.next_frn = highest + 1;
  return state;
}

}  // namespace monitor_mac
