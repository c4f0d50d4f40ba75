// Who is whose child, for the directory diffing: for each parent frn, the rows added under it,
// in the order they were added.
//
// A live index keeps this for every folder, so it is laid out to cost little: the lists are
// threaded through one array indexed by row (the next row added under the same parent), and a
// flat map gives each parent its list's first and last row. That is 4 bytes a row and about 20
// a folder, where a hash map of vectors costs over 100 bytes a folder.
//
// Invariant: a row is added to one list at most, once. Rows are only ever appended to an index
// (a replaced row gets a new row number), so the row numbers of a list stay valid; readers skip
// rows that have since been tombstoned or re-parented.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

  // Makes room for `rows` rows under `parents` parents.
  void reserve(size_t rows, size_t parents);
  // Appends `row` to the list of `parent`.
  void add(uint64_t parent, uint32_t row);
  // The rows added under `parent` (none when it has no list).
  Range of(uint64_t parent) const;

 private:
  struct Span {
    uint32_t first = kEnd, last = kEnd;
  };
  mft::U64Map<Span> lists_;
  std::vector<uint32_t> next_;  // next_[row]: the row added after it under the same parent, or kEnd
};

}  // namespace monitor_mac
