#include "live/child_lists.h"

#include <algorithm>
#include <limits>

namespace monitor_mac {

ChildLists ChildLists::of_rows(const mft::Rows& rows) {
  ChildLists lists;
  lists.next_.resize(rows.size());
  mft::U64Map<Span> spans;  // while the rows are gone through: every parent with both ends
  uint64_t lo = UINT64_MAX, hi = 0;
  for (uint32_t row = 0; row < rows.size(); ++row) {
    if (rows[row].deleted) continue;
    const uint64_t parent = rows[row].parent;
    bool inserted = false;
    Span& span = spans.get_or_insert(parent, &inserted);
    if (inserted) span.first = row;
    else lists.next_.set(span.last, row);
    span.last = row;
    lo = std::min(lo, parent);
    hi = std::max(hi, parent);
  }
  if (spans.empty() || hi - lo > std::numeric_limits<uint32_t>::max()) {
    lists.later_ = std::move(spans);  // frns too far apart for 32-bit offsets: all in the map
    return lists;
  }
  std::vector<std::pair<uint32_t, uint32_t>> heads;  // (parent - lo, first row)
  heads.reserve(spans.size());
  spans.for_each([&](uint64_t parent, const Span& span) { heads.emplace_back(uint32_t(parent - lo), span.first); });
  spans.clear();
  std::sort(heads.begin(), heads.end());
  lists.base_ = lo;
  lists.sorted_parents_.reserve(heads.size());
  lists.sorted_firsts_.reserve(heads.size());
  for (const auto& [parent, first] : heads) {
    lists.sorted_parents_.push_back(parent);
    lists.sorted_firsts_.push_back(first);
  }
  return lists;
}

size_t ChildLists::sorted_at(uint64_t parent) const {
  if (parent < base_ || parent - base_ > std::numeric_limits<uint32_t>::max()) return SIZE_MAX;
  const auto key = uint32_t(parent - base_);
  const auto it = std::lower_bound(sorted_parents_.begin(), sorted_parents_.end(), key);
  return it != sorted_parents_.end() && *it == key ? size_t(it - sorted_parents_.begin()) : SIZE_MAX;
}

uint32_t ChildLists::first_of(uint64_t parent) const {
  if (const size_t at = sorted_at(parent); at != SIZE_MAX) return sorted_firsts_[at];
  const Span* span = later_.find(parent);
  return span ? span->first : kEnd;
}

void ChildLists::add(uint64_t parent, uint32_t row) {
  if (row >= next_.size()) next_.resize(size_t(row) + 1);
  next_.set(row, kEnd);
  if (const size_t at = sorted_at(parent); at != SIZE_MAX) {
    bool inserted = false;
    uint32_t& last = sorted_lasts_.get_or_insert(parent, &inserted);
    if (inserted)  // the first row added since of_rows: the list's end is found once
      for (last = sorted_firsts_[at]; next_.get(last) != kEnd;) last = next_.get(last);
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
  return next_.memory_bytes() + (sorted_parents_.capacity() + sorted_firsts_.capacity()) * sizeof(uint32_t) +
         sorted_lasts_.memory_bytes() + later_.memory_bytes();
}

}  // namespace monitor_mac
