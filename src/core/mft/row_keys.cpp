/*
 * Builds the sort keys as rows arrive: add files each key under its name's first byte, counts its
 * bucket and notes its arena bytes, taking blocks from slabs that new_block cuts.
 */
#include "core/mft/row_keys.h"

namespace mft {

RowKeys::RowKeys()
    : parts_(kParts), bucket_counts_(SortKey::kBuckets, 0), arena_len_(util::small_page_vector<uint16_t>()) {}

void RowKeys::add(const Entry& row, std::string_view lower, uint32_t pos) {
  const SortKey key = SortKey::of(lower, pos);
  Part& part = parts_[key.bucket() >> 8];
  // A part with no keys, or whose last block is full, gets a new block first.
  if (part.size % kBlockKeys == 0) part.blocks.push_back(new_block());
  part.blocks.back()[part.size++ % kBlockKeys] = key;
  ++bucket_counts_[key.bucket()];
  arena_len_.push_back(arena_bytes(row));
  frn_spread_.add(row);
}

SortKey* RowKeys::new_block() {
  // slab_used_ starts at kSlabKeys, so the first call also makes the first slab.
  if (slab_used_ == kSlabKeys) {
    slabs_.emplace_back(kSlabKeys, util::huge_pages::Pages::kSmall);
    slab_used_ = 0;
  }
  SortKey* const block = slabs_.back().begin() + slab_used_;
  slab_used_ += kBlockKeys;
  return block;
}

}  // namespace mft
