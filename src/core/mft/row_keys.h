// The sort keys of a map's rows, made as the rows come in, so that the finishing pass starts
// from them instead of from the rows.
//
// A walk's joining thread makes the keys of each batch just after joining it, while the batch's
// names are still in its cache; it otherwise waits for the walkers most of the time. What the
// pass would do first on its threads (read every row's lower-case name, make its key, count each
// bucket's keys, note what each name takes of the name arena and the spread of the file
// numbers) so moves off the pass, and costs less than there: no name is read a second time from
// memory. The keys hold 24 bytes a row while the walk goes on. They are kept apart by their
// names' first byte, each part in lists of blocks in the order of their rows: the pass then
// spreads each part into its 256 buckets, which lie next to each other, instead of writing every
// key at random across all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/mft/entry.h"
#include "core/mft/frn_map.h"
#include "core/mft/sort_key.h"
#include "core/util/big_array.h"

namespace mft {

class RowKeys {
 public:
  static constexpr size_t kParts = 256;  // by the name's first byte

  RowKeys();

  // Adds the key of the next row, `row` at position `pos`, whose lower-case name is `lower`.
  // Rows come in the order of their positions.
  void add(const Entry& row, std::string_view lower, uint32_t pos);

  // What a row's name takes of the name arena: nothing when it is its own lower case.
  static uint16_t arena_bytes(const Entry& e) { return e.name_in_blob ? 0 : e.name_len; }

  size_t size() const { return arena_len_.size(); }
  size_t part_size(size_t part) const { return parts_[part].size; }
  // How many keys each bucket holds.
  const std::vector<uint32_t>& bucket_counts() const { return bucket_counts_; }
  const FrnMap::Spread& frn_spread() const { return frn_spread_; }
  // arena_bytes of each row, by position.
  util::BigVector<uint16_t>& arena_lengths() { return arena_len_; }

  // Hands the keys of one part to `each`, in the order of their rows. Parts may be read on
  // several threads at once, each part on one.
  template <typename Each>
  void for_each_in(size_t part, Each&& each) const {
    const Part& p = parts_[part];
    for (size_t b = 0; b < p.blocks.size(); ++b) {
      const size_t n = b + 1 < p.blocks.size() ? kBlockKeys : p.size - b * kBlockKeys;
      for (size_t k = 0; k < n; ++k) each(p.blocks[b][k]);
    }
  }

 private:
  // Each part fills blocks of this many keys in turn. The blocks are cut from slabs of 8 MiB
  // from the big allocator, whose pages are touched only where keys are written: the last,
  // partly filled block of each part costs only what it holds. The finishing pass, once done
  // with the keys, hands the slabs' pages on to the arrays it makes next, as it does its own.
  static constexpr size_t kBlockKeys = 1024;
  static constexpr size_t kSlabKeys = (size_t{8} << 20) / sizeof(SortKey) / kBlockKeys * kBlockKeys;
  struct Part {
    std::vector<SortKey*> blocks;
    size_t size = 0;
  };
  SortKey* new_block();

  std::vector<util::BigArray<SortKey>> slabs_;
  size_t slab_used_ = kSlabKeys;  // keys of the last slab cut into blocks
  std::vector<Part> parts_;
  std::vector<uint32_t> bucket_counts_;
  util::BigVector<uint16_t> arena_len_;
  FrnMap::Spread frn_spread_;
};

}  // namespace mft
