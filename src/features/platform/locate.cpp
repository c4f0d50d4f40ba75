/*
 * Resolves a typed folder path to a volume id and frn by looking it up in the scanned indexes
 * under their lock.
 */
#include "features/platform/locate.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "base/path/path_rules.h"
#include "base/text/lower.h"
#include "core/mft/path_lookup.h"

namespace platform {

reply::Answer locate_path(state::AppState& state, std::string_view path) {
  // Only surrounding white space is trimmed, so a path of spaces alone counts as empty.
  const std::string_view typed = text::trim_white_space(path);
  if (typed.empty()) return reply::Answer::failure("enter a folder path");
  const std::string key = paths::normal(typed);
  // The guard lives until return, covering both the index choice and the row lookup.
  const auto indexes = state.indexes.lock();
  const auto place = mft::place_of_path(*indexes, key);
  // No holder means no scanned root contains the key.
  if (place.holder == indexes->end()) return reply::Answer::failure("that path isn't inside any scanned location");
  if (!place.row) return reply::Answer::failure("folder not found in the index — it may have been deleted or moved");
  const uint32_t vol = place.holder->first;
  using Located = std::pair<uint32_t, std::optional<uint64_t>>;
  // The root folder answers null in place of its frn.
  if (place.row->frn == mft::kRootFrn) return reply::Answer::of(Located{vol, std::nullopt});
  return reply::Answer::of(Located{vol, place.row->frn});
}

}  // namespace platform
