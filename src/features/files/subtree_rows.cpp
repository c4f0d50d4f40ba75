/*
 * Gives each row a verdict kept in one array, so that each parent chain is climbed only until it
 * meets a row already answered.
 */
#include "features/files/subtree_rows.h"

namespace files {

std::vector<uint32_t> subtree_rows(const mft::VolumeIndex& index, const mft::TreeLevels& levels,
                                   std::span<const uint32_t> tops) {
  enum : uint8_t { kUnknown, kClimbing, kOutside, kInside };
  std::vector<uint8_t> verdict(index.rows.size(), kUnknown);
  for (uint32_t top : tops) verdict[top] = kInside;
  std::vector<uint32_t> chain, inside;
  for (uint32_t row = 0; row < index.rows.size(); ++row) {
    if (index.rows[row].deleted) continue;
    uint8_t answer = kOutside;
    // The climb stops at the top (kNone), at an answered row, or at a row marked climbing, which
    // means a loop; a loop without a given row ends outside.
    for (uint32_t at = row; at != mft::FrnMap::kNone && verdict[at] != kClimbing; at = levels.parent[at]) {
      if (verdict[at] != kUnknown) {
        answer = verdict[at];
        break;
      }
      verdict[at] = kClimbing;
      chain.push_back(at);
    }
    // Every row climbed shares the answer, so later climbs stop at them.
    for (uint32_t climbed : chain) verdict[climbed] = answer;
    chain.clear();
    if (answer == kInside) inside.push_back(row);
  }
  return inside;
}

}  // namespace files
