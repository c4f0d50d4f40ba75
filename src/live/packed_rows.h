// A growable array of row numbers, each in as few bits as the largest one needs.
//
// The child lists keep one link per row of an index; a row number of a 1,000,000-row index
// needs 20 bits, not 32. Entries are packed into 64-bit words at the current width, and the
// whole array is rewritten one bit wider when a number no longer fits (once per doubling of the
// index). The value with every bit set is kNone, so a fresh entry and a free bit are alike:
// the words are filled with ones, and no bit beyond the last entry is ever cleared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace monitor_mac {

class PackedRows {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  size_t size() const { return size_; }
  // Entry i (kNone when none was set).
  uint32_t get(size_t i) const {
    const uint64_t v = raw(i);
    return v == none() ? kNone : uint32_t(v);
  }
  // Sets entry i (i < size()) to a row number or kNone.
  void set(size_t i, uint32_t row);
  // Grows (entries kNone) or shrinks to n entries.
  void resize(size_t n);
  // Makes the entries wide enough for row numbers up to `largest` now, so that filling the
  // array in order never rewrites it.
  void fit(uint32_t largest);

  size_t memory_bytes() const { return words_.capacity() * sizeof(uint64_t); }

 private:
  uint64_t none() const { return (uint64_t{1} << width_) - 1; }
  uint64_t raw(size_t i) const {
    const size_t bit = i * width_, word = bit / 64, shift = bit % 64;
    uint64_t v = words_[word] >> shift;
    if (shift + width_ > 64) v |= words_[word + 1] << (64 - shift);
    return v & none();
  }
  void put(size_t i, uint64_t v);
  void widen(unsigned width);
  static size_t words_for(size_t entries, unsigned width) { return (entries * width + 63) / 64; }

  unsigned width_ = 1;
  size_t size_ = 0;
  std::vector<uint64_t> words_;
};

}  // namespace monitor_mac
