/*
 * Stores row numbers bit-packed at one shared width, with the all-ones value meaning kNone; set
 * widens the whole array before storing a number that would not fit.
 */
#include "live/packed_rows.h"

#include <utility>

namespace monitor_mac {

void PackedRows::set(size_t i, uint32_t row) {
  // kNone is stored as all ones at the current width, which needs no widening.
  if (row == kNone) return put(i, none());
  fit(row);
  put(i, row);
}

void PackedRows::fit(uint32_t largest) {
  unsigned width = width_;
  while ((uint64_t{1} << width) - 1 <= largest) ++width;
  if (width != width_) widen(width);
}

void PackedRows::resize(size_t n) {
  // Shrinking sets the dropped entries back to ones, so that growing again finds them kNone.
  for (size_t i = n; i < size_; ++i) put(i, none());
  // Added words are filled with ones, so the new entries read kNone.
  words_.resize(words_for(n, width_), ~uint64_t{0});
  size_ = n;
}

void PackedRows::put(size_t i, uint64_t v) {
  const size_t bit = i * width_, word = bit / 64, shift = bit % 64;
  words_[word] = (words_[word] & ~(none() << shift)) | (v << shift);
  // The field crosses into the next word: at width 20, entry 3 starts at bit 60, and its high 16
  // bits go into the next word.
  if (shift + width_ > 64) {
    const unsigned high = unsigned(shift + width_ - 64);
    const uint64_t mask = (uint64_t{1} << high) - 1;
    words_[word + 1] = (words_[word + 1] & ~mask) | (v >> (64 - shift));
  }
}

void PackedRows::widen(unsigned width) {
  PackedRows wider;
  wider.width_ = width;
  wider.resize(size_);
  // The new array starts as all ones, so only the set entries need copying.
  for (size_t i = 0; i < size_; ++i)
    if (const uint64_t v = raw(i); v != none()) wider.put(i, v);
  *this = std::move(wider);
}

}  // namespace monitor_mac
