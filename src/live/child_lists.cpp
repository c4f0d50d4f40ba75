/*
 * Builds and extends the per-parent child lists. RowParents::of copies what the lists need out of
 * the rows. of_parents threads every live row into next_, then files each parent's first row
 * either in the bitmap-indexed firsts_ or in later_. add appends later rows, and of walks a list
 * through next_.
 */
#include "live/child_lists.h"

#include <algorithm>

#include "core/util/parallel_for.h"

namespace monitor_mac {

ChildLists::RowParents ChildLists::RowParents::of(const mft::Rows& rows) {
  // Pieces of 65,536 rows: each task writes only its own rows and its own slot of highest, so no
  // lock is needed; 150,000 rows make three pieces.
  constexpr size_t kPieceRows = size_t{1} << 16;
  RowParents copied;
  copied.parent.resize(rows.size());
  copied.deleted.resize(rows.size());
  const size_t pieces = (rows.size() + kPieceRows - 1) / kPieceRows;
  std::vector<uint64_t> highest(pieces, 0);
  util::parallel_for(pieces, util::worker_count(8), [&](size_t p) {
    const size_t end = std::min(rows.size(), (p + 1) * kPieceRows);
    for (size_t row = p * kPieceRows; row < end; ++row) {
      copied.parent[row] = rows[row].parent;
      copied.deleted[row] = rows[row].deleted;
      highest[p] = std::max(highest[p], rows[row].frn);
    }
  });
  for (uint64_t frn : highest) copied.highest_frn = std::max(copied.highest_frn, frn);
  return copied;
}

ChildLists ChildLists::of_parents(const RowParents& rows) {
  ChildLists lists;
  lists.next_.resize(rows.parent.size());
  // Skipped for no rows, where size - 1 would wrap.
  if (!rows.parent.empty()) lists.next_.fit(uint32_t(rows.parent.size() - 1));
  mft::U64Map<Span> spans;  // while the rows are gone through: every parent with both ends
  uint64_t lo = UINT64_MAX, hi = 0;
  for (uint32_t row = 0; row < rows.parent.size(); ++row) {
    if (rows.deleted[row]) continue;
    const uint64_t parent = rows.parent[row];
    bool inserted = false;
    Span& span = spans.get_or_insert(parent, &inserted);
    if (inserted) span.first = row;
    else lists.next_.set(span.last, row);
    span.last = row;
    lo = std::min(lo, parent);
    hi = std::max(hi, parent);
  }
  // A bitmap is worth it while it costs less than the map would: under 64 frns a parent.
  if (spans.empty() || (hi - lo) / 64 >= spans.size()) {
    lists.later_ = std::move(spans);
    return lists;
  }
  lists.base_ = lo;
  lists.parent_bits_.assign(size_t((hi - lo) / 64 + 1), 0);
  spans.for_each([&](uint64_t parent, const Span&) {
    const uint64_t at = parent - lo;
    lists.parent_bits_[size_t(at / 64)] |= uint64_t{1} << (at % 64);
  });
  lists.ranks_.reserve(lists.parent_bits_.size());
  uint32_t before = 0;
  // ranks_ holds running counts: words with 3, 0 and 2 bits set give 0, 3, 3.
  for (uint64_t word : lists.parent_bits_) {
    lists.ranks_.push_back(before);
    before += uint32_t(__builtin_popcountll(word));
  }
  lists.firsts_.resize(spans.size());
  // first_at is the parent's rank among the set bits, which is its place in frn order.
  spans.for_each([&](uint64_t parent, const Span& s) { lists.firsts_[lists.first_at(parent)] = s.first; });
  return lists;
}

size_t ChildLists::first_at(uint64_t parent) const {
  // With no bitmap, parent_bits_ is empty, so every parent falls through to later_.
  if (parent < base_ || (parent - base_) / 64 >= parent_bits_.size()) return SIZE_MAX;
  const uint64_t at = parent - base_;
  const uint64_t word = parent_bits_[size_t(at / 64)], bit = uint64_t{1} << (at % 64);
  if (!(word & bit)) return SIZE_MAX;
  // For at = 70: word 1, bit 6, so ranks_[1] plus the bits set below bit 6 of that word.
  return ranks_[size_t(at / 64)] + size_t(__builtin_popcountll(word & (bit - 1)));
}

uint32_t ChildLists::first_of(uint64_t parent) const {
  if (const size_t at = first_at(parent); at != SIZE_MAX) return firsts_[at];
  const Span* span = later_.find(parent);
  return span ? span->first : kEnd;
}

void ChildLists::add(uint64_t parent, uint32_t row) {
  // Rows past those of_parents saw grow next_; the new row ends its list.
  if (row >= next_.size()) next_.resize(size_t(row) + 1);
  next_.set(row, kEnd);
  if (const size_t at = first_at(parent); at != SIZE_MAX) {
    bool inserted = false;
    uint32_t& last = lasts_.get_or_insert(parent, &inserted);
    if (inserted)  // the first row added since of_rows: the list's end is found once
      for (last = firsts_[at]; next_.get(last) != kEnd;) last = next_.get(last);
    next_.set(last, row);
    last = row;
    return;
  }
  bool inserted = false;
  Span& span = later_.get_or_insert(parent, &inserted);
  if (inserted) span.first = row;
  else next_.set(span.last, row);
  span.last = row;
}

ChildLists::Range ChildLists::of(uint64_t parent) const {
  return {Iterator(&next_, first_of(parent)), Iterator(&next_, kEnd)};
}

size_t ChildLists::memory_bytes() const {
  return next_.memory_bytes() + parent_bits_.capacity() * sizeof(uint64_t) +
         (ranks_.capacity() + firsts_.capacity()) * sizeof(uint32_t) + lasts_.memory_bytes() + later_.memory_bytes();
}

}  // namespace monitor_mac
