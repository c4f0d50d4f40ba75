// The row that a reference of the stored result set names, looked up again under `indexes`.
//
// A reference is (volume id, row number). It may outlive what it named: the volume may have
// been forgotten, or (were the set not emptied) an index replaced by a smaller one. Every reader
// therefore resolves it against the indexes it holds locked and treats a reference whose volume
// is not installed, or whose row number is not below the row count, as naming nothing.
//
// Result sets come in long runs of one volume, so the lookup keeps the last volume it found and
// asks the map only when the volume changes. The caller holds `indexes` for the lookup's life.
#pragma once

#include <cstdint>

#include "app/state/app_state.h"

namespace search {

using Ref = state::ResultSet::value_type;  // (volume id, row number)

class RefLookup {
 public:
  explicit RefLookup(const state::AppState::IndexMap& indexes) : indexes_(indexes) {}

  // The index whose row the reference names, or nullptr when it names nothing.
  const mft::VolumeIndex* find(Ref ref);

 private:
  const state::AppState::IndexMap& indexes_;
  uint32_t vol_ = 0;  // 0 is never a volume id, so nothing is cached at first
  const mft::VolumeIndex* index_ = nullptr;
};

// Adapts row_key(index, row) to references: the key of the row a reference names, or `missing`
// for one that names nothing. The lookup must outlive the adaptor.
template <typename RowKey, typename Key>
auto ref_key(RefLookup& lookup, RowKey row_key, Key missing) {
  return [&lookup, row_key, missing](Ref ref) -> Key {
    const mft::VolumeIndex* index = lookup.find(ref);
    return index ? Key(row_key(*index, ref.second)) : missing;
  };
}

}  // namespace search
