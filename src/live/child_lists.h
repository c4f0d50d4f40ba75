// Who is whose child, for the directory diffing: for each parent frn, the rows added under it,
// in the order they were added.
//
// A live index keeps this for every folder, so it is laid out to cost little: the lists are
// threaded through one array indexed by row (the next row added under the same parent), and each
// parent has its list's first and last row. The parents of the rows given at once (a whole index)
// are kept in one array sorted by frn, 16 bytes a parent, found by binary search; parents that
// get their first row later are few and sit in a flat map. That is 4 bytes a row and 16 a
// folder, where a hash map of vectors costs over 100 bytes a folder (and a flat map of every
// parent over 32, being half empty after it doubles).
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

namespace monitor_mac {

class ChildLists {
 public:
  static constexpr uint32_t kEnd = UINT32_MAX;

  class Iterator {
   public:
    Iterator(const std::vector<uint32_t>* next, uint32_t row) : next_(next), row_(row) {}
    uint32_t operator*() const { return row_; }
    Iterator& operator++() {
      row_ = (*next_)[row_];
      return *this;
    }
    bool operator==(const Iterator& o) const { return row_ == o.row_; }

   private:
    const std::vector<uint32_t>* next_;
    uint32_t row_;
  };

  // The rows of one parent, in the order they were added.
  struct Range {
    Iterator first, last;
    Iterator begin() const { return first; }
    Iterator end() const { return last; }
  };

  // The lists of the rows of an index that are not tombstoned, each under its parent.
  static ChildLists of_rows(const mft::Rows& rows);
  // Appends `row` to the list of `parent`.
  void add(uint64_t parent, uint32_t row);
  // The rows added under `parent` (none when it has no list).
  Range of(uint64_t parent) const;

 private:
  struct Span {
    uint32_t first = kEnd, last = kEnd;
  };
  struct Head {
    uint64_t parent;
    Span span;
  };
  // The span of `parent` in `lists` (const or not), or nullptr.
  template <typename Lists>
  static auto* find(Lists& lists, uint64_t parent);

  std::vector<Head> heads_;      // the parents of of_rows, by ascending frn
  mft::U64Map<Span> later_;      // parents that got their first row after that
  std::vector<uint32_t> next_;  // next_[row]: the row added after it under the same parent, or kEnd
};

}  // namespace monitor_mac
