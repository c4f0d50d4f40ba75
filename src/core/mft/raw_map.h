// The rows that a walker gathered or a cache reader decoded, before the finishing pass.
//
// A raw map is a list of rows in no defined order, with their names in one byte arena (no string
// per row: walkers add millions of rows from many threads, each thread into its own map, and
// the maps are merged at the end). The rows are already `mft::Entry` values, so that `finalize`
// can sort them in place without a second copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/mft/entry.h"

namespace mft {

class RawMap {
 public:

  // Adds one row; name must be valid UTF-8 and non-empty. Returns false, adding nothing, when
  // the finished index could pass its limits: 2^32 - 1 rows, and a name blob (lower-case names,
  // which can be half as long again as the names, plus one NUL a row) addressed by 32 bits.
  bool add(uint64_t frn, std::string_view name, uint64_t parent, uint64_t size, uint64_t alloc,
           int64_t mtime, bool is_dir);

  // Moves every row of other into this map. Returns false, moving nothing, past the limits.
  bool merge(RawMap&& other);

  // Takes rows filled elsewhere (a cache reader decoding in parallel) as this map's content,
  // each row's name_off and name_len naming its name in `names`, the same as add() would have
  // made them. Returns false, taking nothing, past the limits of add().
  bool adopt(Rows rows, util::BigBytes names);

  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  void reserve(size_t rows, size_t name_bytes);

  const Rows& rows() const { return rows_; }
  std::string_view name(const Entry& e) const { return {names_.data() + e.name_off, e.name_len}; }

 private:
  friend class Finisher;  // the finishing pass takes the rows and names over
  Rows rows_;
  util::BigBytes names_;
};

}  // namespace mft
