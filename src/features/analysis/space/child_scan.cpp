/*
 * Adds a folder to the frontier: a row mark when it has a live row, else a unique unrowed entry.
 */
#include "features/analysis/space/child_scan.h"

namespace space {

void Frontier::add(uint64_t folder) {
  const uint32_t row = index_->frn_index.find(folder);
  if (row == mft::FrnMap::kNone) {
    if (std::find(unrowed_.begin(), unrowed_.end(), folder) == unrowed_.end()) unrowed_.push_back(folder);
    return;
  }
  if (marks_.empty()) marks_.assign(index_->rows.size(), 0);
  // Counting only unmarked rows keeps rowed_ exact when one folder is added twice.
  rowed_ += !marks_[row];
  marks_[row] = 1;
}

}  // namespace space
