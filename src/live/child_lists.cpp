#include "live/child_lists.h"

namespace monitor_mac {

void ChildLists::reserve(size_t rows, size_t parents) {
  next_.reserve(rows);
  lists_.reserve(parents);
}

void ChildLists::add(uint64_t parent, uint32_t row) {
  if (row >= next_.size()) next_.resize(size_t(row) + 1, kEnd);
  next_[row] = kEnd;
  bool inserted = false;
  Span& span = lists_.get_or_insert(parent, &inserted);
  if (inserted) span.first = row;
  else next_[span.last] = row;
  span.last = row;
}

ChildLists::Range ChildLists::of(uint64_t parent) const {
  const Span* span = lists_.find(parent);
  return {Iterator(&next_, span ? span->first : kEnd), Iterator(&next_, kEnd)};
}

}  // namespace monitor_mac
