// The map from file number to row number (`frn_index`).
//
// A scan hands out file numbers from one counter, so the numbers of an index are nearly dense,
// and live updates continue above the highest one. A plain array indexed by frn - base then costs
// 4 bytes a number instead of ~17 for a hash table, and a lookup is one load. Numbers that are
// not dense (a cache written by another edition, or a crafted file) switch the map to a hash
// table once the array would be more than half empty; it never switches back.
#pragma once

#include <cstdint>
#include <vector>

#include "core/mft/entry.h"
#include "core/mft/u64_map.h"

namespace mft {

class FrnMap {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  // Builds the map for the live rows of an index, row i under rows[i].frn, choosing the layout
  // from the spread of the numbers. When a frn appears twice the first row wins; the row numbers
  // of the others are passed to `duplicate`.
  template <typename OnDuplicate>
  void build(const Rows& rows, OnDuplicate&& duplicate);

  // Inserts or replaces.
  void insert(uint64_t frn, uint32_t row);
  bool erase(uint64_t frn);
  // The row of frn, or kNone.
  uint32_t find(uint64_t frn) const;
  bool contains(uint64_t frn) const { return find(frn) != kNone; }
  // Starts fetching what find(frn) reads into the processor's cache, for a pass that looks up
  // many scattered numbers: issued some lookups ahead, it overlaps their waits for memory.
  void prefetch(uint64_t frn) const {
    if (dense_ && frn - base_ < slots_.size()) __builtin_prefetch(slots_.data() + (frn - base_));
  }

  size_t size() const { return dense_ ? dense_count_ : hashed_.size(); }
  bool empty() const { return size() == 0; }
  bool is_dense() const { return dense_; }
  size_t memory_bytes() const;

  template <typename F>
  void for_each(F&& f) const;

 private:
  bool worth_dense(uint64_t lo, uint64_t hi, size_t count) const;
  void switch_to_hash();

  bool dense_ = true;
  uint64_t base_ = 0;
  util::BigVector<uint32_t> slots_;  // dense layout: slots_[frn - base_], kNone where absent
  size_t dense_count_ = 0;
  U64Map<uint32_t> hashed_;
};

template <typename OnDuplicate>
void FrnMap::build(const Rows& rows, OnDuplicate&& duplicate) {
  *this = FrnMap();
  uint64_t lo = UINT64_MAX, hi = 0;
  size_t count = 0;
  for (const Entry& e : rows) {
    if (e.deleted) continue;
    lo = e.frn < lo ? e.frn : lo;
    hi = e.frn > hi ? e.frn : hi;
    ++count;
  }
  if (count == 0) return;
  dense_ = worth_dense(lo, hi, count);
  if (dense_) {
    base_ = lo;
    slots_.assign(size_t(hi - lo + 1), kNone);
  } else {
    hashed_.reserve(count);
  }
  for (uint32_t row = 0; row < rows.size(); ++row) {
    if (rows[row].deleted) continue;
    bool inserted;
    if (dense_) {
      uint32_t& slot = slots_[size_t(rows[row].frn - base_)];
      inserted = slot == kNone;
      if (inserted) slot = row, ++dense_count_;
    } else {
      uint32_t& value = hashed_.get_or_insert(rows[row].frn, &inserted);
      if (inserted) value = row;
    }
    if (!inserted) duplicate(row);
  }
}

template <typename F>
void FrnMap::for_each(F&& f) const {
  if (!dense_) return hashed_.for_each(f);
  for (size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i] != kNone) f(base_ + i, slots_[i]);
}

}  // namespace mft
