// Who is whose child, for the directory diffing: for each parent frn, the rows added under it,
// in the order they were added.
//
// A live index keeps this for every folder, so it is laid out to cost little. The lists are
// threaded through one array indexed by row (the next row added under the same parent), packed
// to the bits a row number needs (packed_rows.h): 20 bits a row for 1,000,000 rows. The parents
// of the rows given at once (a whole index) have their first rows in one array, found through a
// bitmap over their frns (a scan's frns are dense) with a count of the bits before each word:
// about 4.5 bytes a parent and 1.5 bits a frn. The last row of such a list is looked up (walking
// the list once) only when a row is added to it, and kept aside. Parents that get their first
// row later, and all of them when the frns are too sparse for a bitmap, sit in a flat map with
// both ends. That is about 2.5 bytes a row and 5 a folder, where a hash map of vectors costs
// over 100 bytes a folder (and a flat map of every parent over 32, being half empty after it
// doubles).
//
// Invariant: a row is added to one list at most, once. Rows are only ever appended to an index
// (a replaced row gets a new row number), so the row numbers of a list stay valid; readers skip
// rows that have since been tombstoned or re-parented.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/mft/entry.h"
#include "core/mft/u64_map.h"
#include "live/packed_rows.h"

namespace monitor_mac {

class ChildLists {
 public:
  static constexpr uint32_t kEnd = PackedRows::kNone;

  class Iterator {
   public:
    Iterator(const PackedRows* next, uint32_t row) : next_(next), row_(row) {}
    uint32_t operator*() const { return row_; }
    Iterator& operator++() {
      row_ = next_->get(row_);
      return *this;
    }
    bool operator==(const Iterator& o) const { return row_ == o.row_; }

   private:
    const PackedRows* next_;
    uint32_t row_;
  };

  // The rows of one parent, in the order they were added.
  struct Range {
    Iterator first, last;
    Iterator begin() const { return first; }
    Iterator end() const { return last; }
  };

  // Each row's parent and whether it is tombstoned, and the highest frn: all the lists and the
  // diffing's next free frn are made of. Copied from an index's rows on several threads while a
  // lock keeps them still, so that the lists can then be made with no lock held.
  struct RowParents {
    std::vector<uint64_t> parent;
    std::vector<uint8_t> deleted;
    uint64_t highest_frn = 0;
    static RowParents of(const mft::Rows& rows);
  };

  // The lists of the rows that are not tombstoned, each under its parent.
  static ChildLists of_parents(const RowParents& rows);
  static ChildLists of_rows(const mft::Rows& rows) { return of_parents(RowParents::of(rows)); }
  // Appends `row` to the list of `parent`.
  void add(uint64_t parent, uint32_t row);
  // The rows added under `parent` (none when it has no list).
  Range of(uint64_t parent) const;

  size_t memory_bytes() const;

 private:
  struct Span {
    uint32_t first = kEnd, last = kEnd;
  };
  // The first row of `parent`'s list, or kEnd.
  uint32_t first_of(uint64_t parent) const;
  // Where the first row of `parent` lies in firsts_, or SIZE_MAX when of_rows did not list it.
  size_t first_at(uint64_t parent) const;

  // The parents of of_rows: bit frn - base_ of parent_bits_ is set for each, ranks_[w] counts
  // the bits set before word w, and firsts_ holds their first rows in frn order.
  uint64_t base_ = 0;
  std::vector<uint64_t> parent_bits_;
  std::vector<uint32_t> ranks_;
  std::vector<uint32_t> firsts_;
  mft::U64Map<uint32_t> lasts_;  // of those, the lists that rows were added to since
  mft::U64Map<Span> later_;      // parents that got their first row after of_rows
  PackedRows next_;  // next_[row]: the row added after it under the same parent, or kEnd
};

}  // namespace monitor_mac
