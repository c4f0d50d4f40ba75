// The map from file number to row number (`frn_index`).
//
// A scan hands out file numbers from one counter, so the numbers of an index are nearly dense,
// and live updates continue above the highest one. A plain array indexed by frn - base then costs
// 4 bytes a number instead of ~17 for a hash table, and a lookup is one load. Numbers that are
// not dense (a cache written by another edition, or a crafted file) switch the map to a hash
// table once the array would be more than half empty; it never switches back.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/mft/entry.h"
#include "core/mft/u64_map.h"
#include "core/util/parallel_for.h"

namespace mft {

class FrnMap {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  // The span and number of the live rows' file numbers, which choose the layout.
  struct Spread {
    uint64_t lo = UINT64_MAX, hi = 0;
    size_t count = 0;
    void add(const Entry& e) {
      if (e.deleted) return;
      lo = std::min(lo, e.frn);
      hi = std::max(hi, e.frn);
      ++count;
    }
    void add(const Spread& o) {
      lo = std::min(lo, o.lo);
      hi = std::max(hi, o.hi);
      count += o.count;
    }
  };

  // Builds the map for the live rows of an index, row i under rows[i].frn, choosing the layout
  // from the spread of the numbers. When a frn appears twice the first row wins; the row numbers
  // of the others are passed to `duplicate`, on the calling thread.
  template <typename OnDuplicate>
  void build(const Rows& rows, OnDuplicate&& duplicate, unsigned threads = 1);
  // The same with the spread of the rows already found (by a pass that read them anyway: it does
  // not depend on their order).
  template <typename OnDuplicate>
  void build(const Rows& rows, const Spread& spread, OnDuplicate&& duplicate, unsigned threads = 1);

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
  static constexpr size_t kBuildSlice = 1 << 15;  // rows per task of a parallel build
  // A build reaches the slots of the rows' numbers at random: they are fetched this many rows
  // ahead.
  static constexpr uint32_t kAhead = 16;

  bool worth_dense(uint64_t lo, uint64_t hi, size_t count) const;
  void switch_to_hash();

  bool dense_ = true;
  uint64_t base_ = 0;
  util::BigVector<uint32_t> slots_;  // dense layout: slots_[frn - base_], kNone where absent
  size_t dense_count_ = 0;
  U64Map<uint32_t> hashed_;
};

template <typename OnDuplicate>
void FrnMap::build(const Rows& rows, OnDuplicate&& duplicate, unsigned threads) {
  const size_t slices = (rows.size() + kBuildSlice - 1) / kBuildSlice;
  std::vector<Spread> spreads(slices);
  util::parallel_for(slices, threads, [&](size_t slice) {
    for (size_t row = slice * kBuildSlice; row < std::min(rows.size(), (slice + 1) * kBuildSlice); ++row)
      spreads[slice].add(rows[row]);
  });
  Spread all;
  for (const Spread& s : spreads) all.add(s);
  build(rows, all, duplicate, threads);
}

template <typename OnDuplicate>
void FrnMap::build(const Rows& rows, const Spread& all, OnDuplicate&& duplicate, unsigned threads) {
  *this = FrnMap();
  if (all.count == 0) return;
  dense_ = worth_dense(all.lo, all.hi, all.count);
  if (!dense_) {
    hashed_.reserve(all.count);
    for (uint32_t row = 0; row < rows.size(); ++row) {
      if (rows[row].deleted) continue;
      bool inserted;
      uint32_t& value = hashed_.get_or_insert(rows[row].frn, &inserted);
      if (inserted) value = row;
      else duplicate(row);
    }
    return;
  }
  // Dense: each slot ends up with the first live row of its frn, whichever thread writes first.
  // A row that finds an earlier one in its slot is a duplicate, and so is a row that an earlier
  // one takes the slot from: each of the later rows of a frn is found once.
  base_ = all.lo;
  slots_.assign(size_t(all.hi - all.lo + 1), kNone);
  const size_t slices = (rows.size() + kBuildSlice - 1) / kBuildSlice;
  std::vector<std::vector<uint32_t>> later(slices);
  util::parallel_for(slices, threads, [&](size_t slice) {
    const uint32_t end = uint32_t(std::min(rows.size(), (slice + 1) * kBuildSlice));
    for (uint32_t row = uint32_t(slice * kBuildSlice); row < end; ++row) {
      if (row + kAhead < end) prefetch(rows[row + kAhead].frn);
      if (rows[row].deleted) continue;
      std::atomic_ref<uint32_t> slot(slots_[size_t(rows[row].frn - base_)]);
      uint32_t seen = slot.load(std::memory_order_relaxed);
      while (row < seen && !slot.compare_exchange_weak(seen, row, std::memory_order_relaxed)) {
      }
      if (seen != kNone) later[slice].push_back(std::max(seen, row));
    }
  });
  dense_count_ = all.count;
  for (const std::vector<uint32_t>& rows_of_slice : later) {
    dense_count_ -= rows_of_slice.size();
    for (uint32_t row : rows_of_slice) duplicate(row);
  }
}

template <typename F>
void FrnMap::for_each(F&& f) const {
  if (!dense_) return hashed_.for_each(f);
  for (size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i] != kNone) f(base_ + i, slots_[i]);
}

}  // namespace mft
