#include "core/mft/frn_map.h"

namespace mft {

namespace {
// A dense array may hold up to this many unused slots per used one, plus a constant slack so
// that small indexes never pay for a hash table.
constexpr uint64_t kMaxSpreadPerKey = 2;
constexpr uint64_t kSlack = 4096;
}  // namespace

bool FrnMap::worth_dense(uint64_t lo, uint64_t hi, size_t count) const {
  uint64_t span = hi - lo;  // slots - 1, never overflows
  return span < uint64_t(count) * kMaxSpreadPerKey + kSlack;
}

void FrnMap::switch_to_hash() {
  hashed_.reserve(dense_count_ + 1);
  for (size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i] != kNone) hashed_[base_ + i] = slots_[i];
  util::BigVector<uint32_t>().swap(slots_);
  dense_count_ = 0;
  dense_ = false;
}

void FrnMap::insert(uint64_t frn, uint32_t row) {
  if (dense_) {
    if (slots_.empty()) base_ = frn;
    if (frn >= base_ && frn - base_ < slots_.size()) {
      uint32_t& slot = slots_[size_t(frn - base_)];
      dense_count_ += slot == kNone;
      slot = row;
      return;
    }
    if (frn >= base_ && worth_dense(base_, frn, dense_count_ + 1)) {
      // Live updates append numbers just above the top: grow geometrically, like a vector.
      size_t needed = size_t(frn - base_ + 1);
      if (needed > slots_.capacity()) slots_.reserve(needed + needed / 2);
      slots_.resize(needed, kNone);
      slots_[size_t(frn - base_)] = row;
      ++dense_count_;
      return;
    }
    switch_to_hash();
  }
  hashed_[frn] = row;
}

bool FrnMap::erase(uint64_t frn) {
  if (!dense_) return hashed_.erase(frn);
  if (frn < base_ || frn - base_ >= slots_.size()) return false;
  uint32_t& slot = slots_[size_t(frn - base_)];
  if (slot == kNone) return false;
  slot = kNone;
  --dense_count_;
  return true;
}

uint32_t FrnMap::find(uint64_t frn) const {
  if (dense_) {
    uint64_t i = frn - base_;  // wraps for frn < base_, then fails the bound
    return i < slots_.size() ? slots_[size_t(i)] : kNone;
  }
  const uint32_t* row = hashed_.find(frn);
  return row ? *row : kNone;
}

size_t FrnMap::memory_bytes() const {
  return slots_.capacity() * sizeof(uint32_t) + hashed_.memory_bytes();
}

}  // namespace mft
