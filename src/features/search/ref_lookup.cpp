/*
 * Resolves a reference to its index, asking the map only when the volume differs from the previous
 * call's.
 */
#include "features/search/ref_lookup.h"

namespace search {

const mft::VolumeIndex* RefLookup::find(Ref ref) {
  const auto [vol, row] = ref;
  if (vol != vol_) {
    const auto it = indexes_.find(vol);
    vol_ = vol;
    index_ = it == indexes_.end() ? nullptr : &it->second;
  }
  return index_ && row < index_->rows.size() ? index_ : nullptr;
}

}  // namespace search
