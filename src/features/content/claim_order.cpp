/*
 * Orders candidate positions so that documents are claimed first, largest recorded size first, and
 * raw files follow in their list order.
 */
#include "features/content/claim_order.h"

#include <algorithm>

#include "features/content/file_kind.h"

namespace content {

std::vector<uint32_t> claim_order(std::span<const Candidate> candidates) {
  std::vector<uint32_t> order(candidates.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // The partition is stable, so raw files keep their list order behind the documents.
  const auto documents_end = std::stable_partition(order.begin(), order.end(), [&](uint32_t i) {
    return kind_of(candidates[i].path) != FileKind::kRaw;
  });
  std::stable_sort(order.begin(), documents_end,
                   [&](uint32_t a, uint32_t b) { return candidates[a].size > candidates[b].size; });
  return order;
}

}  // namespace content
