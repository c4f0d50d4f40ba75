#include "live/child_lists.h"

#include <algorithm>

namespace monitor_mac {

ChildLists ChildLists::of_rows(const mft::Rows& rows) {
  ChildLists lists;
  lists.next_.assign(rows.size(), kEnd);
  {
    mft::U64Map<Span> spans;  // while the rows are gone through: every parent at once
    for (uint32_t row = 0; row < rows.size(); ++row) {
      if (rows[row].deleted) continue;
      bool inserted = false;
      Span& span = spans.get_or_insert(rows[row].parent, &inserted);
      if (inserted) span.first = row;
      else lists.next_[span.last] = row;
      span.last = row;
    }
    lists.heads_.reserve(spans.size());
    spans.for_each([&](uint64_t parent, const Span& span) { lists.heads_.push_back({parent, span}); });
  }
  std::sort(lists.heads_.begin(), lists.heads_.end(), [](const Head& a, const Head& b) { return a.parent < b.parent; });
  return lists;
}

template <typename Lists>
auto* ChildLists::find(Lists& lists, uint64_t parent) {
  const auto it = std::lower_bound(lists.heads_.begin(), lists.heads_.end(), parent,
                                   [](const Head& h, uint64_t p) { return h.parent < p; });
  return it != lists.heads_.end() && it->parent == parent ? &it->span : lists.later_.find(parent);
}

void ChildLists::add(uint64_t parent, uint32_t row) {
  if (row >= next_.size()) next_.resize(size_t(row) + 1, kEnd);
  next_[row] = kEnd;
  Span* span = find(*this, parent);
  if (!span) span = &later_.get_or_insert(parent);
  if (span->first == kEnd) span->first = row;
  else next_[span->last] = row;
  span->last = row;
}

ChildLists::Range ChildLists::of(uint64_t parent) const {
  const Span* span = find(*this, parent);
  return {Iterator(&next_, span ? span->first : kEnd), Iterator(&next_, kEnd)};
}

}  // namespace monitor_mac
