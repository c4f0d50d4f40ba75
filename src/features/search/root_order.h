// The order in which the searches visit the installed indexes: by root, byte-wise ascending (a
// root that is a prefix of another first), equal roots in the map's order of volume ids. Hits
// of several indexes follow one another in this order before any ranking, so whatever cuts a
// result short cuts it the same way on every call.
#pragma once

#include <cstdint>
#include <vector>

#include "app/state/app_state.h"

namespace search {

struct InstalledIndex {
  uint32_t vol = 0;
  const mft::VolumeIndex* index = nullptr;
};

// Every installed index in root order; valid while the caller holds `indexes`.
std::vector<InstalledIndex> indexes_by_root(const state::AppState::IndexMap& indexes);

}  // namespace search
