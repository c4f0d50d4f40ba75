// What a folder listing or folder tree request holds while it reads one index.
//
// Made under the `indexes` lock, after the volume was found. With filters or byAge it takes the
// cached aggregate (and keeps `agg_cache` locked for its life, so it must end before `indexes`
// is released); it always takes the shared parent-row list for its passes over the rows.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "features/analysis/space/aggregate.h"
#include "features/analysis/space/entry_sizes.h"
#include "features/analysis/space/generation.h"
#include "features/analysis/space/messages.h"
#include "features/analysis/space/parent_rows.h"
#include "features/analysis/space/space_filters.h"

namespace space {

// The arguments that the folder listing and the folder tree share.
struct ViewRequest {
  uint32_t vol = 0;
  std::optional<uint64_t> frn;  // absent: the root (5)
  SpaceFilters filters;
  bool by_age = false;
  std::optional<uint64_t> gen;

  uint64_t folder() const { return frn.value_or(mft::kRootFrn); }
};

class ViewScope {
 public:
  ViewScope(state::AppState& state, const mft::VolumeIndex& index, const ViewRequest& request, const Clock& clock);
  ViewScope(const ViewScope&) = delete;
  ViewScope& operator=(const ViewScope&) = delete;

  EntrySizes sizes() const { return EntrySizes(index_, aggregate_ ? &**aggregate_ : nullptr, filtered_); }
  const std::vector<uint32_t>& parent_rows() const { return *parents_; }
  const GenerationCheck& generation() const { return generation_; }

 private:
  const mft::VolumeIndex& index_;
  bool filtered_;
  GenerationCheck generation_;
  std::optional<HeldAggregate> aggregate_;
  ParentRows parents_;
};

}  // namespace space
