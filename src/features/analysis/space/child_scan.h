// One pass over the rows of an index that finds the entries of a set of folders.
//
// There is no child index: a folder's entries are the live rows whose `parent` is that folder.
// The pass reads the shared parent-row list (parent_rows.h) instead of every row: a folder with
// a row is recognised by its row number, a folder without one (the root 5, or a frn that is no
// live row) by the `parent` frn of the rows whose parent row is none. Rows are visited in row
// order; the generation check runs before row 0 and every GenerationCheck::kCheckRows rows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "features/analysis/space/generation.h"
#include "app/state/app_state.h"
#include "core/mft/volume_index.h"

namespace space {

// The folders whose entries a pass collects.
class Frontier {
 public:
  explicit Frontier(const mft::VolumeIndex& index) : index_(&index) {}

  void add(uint64_t folder);
  bool empty() const { return rowed_ == 0 && unrowed_.empty(); }

  // Whether the folder of this row is one of them.
  bool holds_row(uint32_t folder_row) const { return folder_row < marks_.size() && marks_[folder_row]; }
  // Whether this folder without a live row is one of them.
  bool holds_unrowed(uint64_t folder) const {
    return std::find(unrowed_.begin(), unrowed_.end(), folder) != unrowed_.end();
  }

 private:
  const mft::VolumeIndex* index_;
  std::vector<uint8_t> marks_;    // by row: the folder of that row is in the frontier
  size_t rowed_ = 0;
  std::vector<uint64_t> unrowed_;  // folders without a live row
};

// Calls visit(row) for every live row directly in a frontier folder, in row order. False when
// the generation check found a newer generation (the pass stops there).
template <typename Visit>
bool scan_children(const mft::VolumeIndex& index, const std::vector<uint32_t>& parent_rows, const Frontier& frontier,
                   const GenerationCheck& generation, Visit&& visit) {
  const size_t n = index.rows.size();
  for (size_t begin = 0; begin < n; begin += GenerationCheck::kCheckRows) {
    if (generation.superseded()) return false;
    const size_t end = std::min(n, begin + GenerationCheck::kCheckRows);
    for (size_t row = begin; row < end; ++row) {
      const uint32_t parent_row = parent_rows[row];
      if (parent_row != state::kNoParentRow && !frontier.holds_row(parent_row)) continue;
      const mft::Entry& e = index.rows[row];
      if (e.deleted || (parent_row == state::kNoParentRow && !frontier.holds_unrowed(e.parent))) continue;
      visit(uint32_t(row));
    }
  }
  return true;
}

}  // namespace space
