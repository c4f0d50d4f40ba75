// The finishing pass's sort key of one row: where its lower-case name sorts.
//
// The first 16 bytes of the lower-case name as two big-endian numbers (names hold no NUL, so
// zero padding sorts a prefix first), then the rest of the name, then the row's position. Most
// comparisons end in the numbers and never touch the name bytes; the rest of a name is read
// where it lies, by the pass. The sort first spreads the keys by their names' first two bytes
// (their bucket).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mft {

struct SortKey {
  static constexpr size_t kBuckets = size_t{1} << 16;

  uint64_t p0, p1;
  uint32_t lower_len;
  uint32_t pos;

  static SortKey of(std::string_view lower, uint32_t pos) {
    return SortKey{big_endian_at(lower, 0), big_endian_at(lower, 8), uint32_t(lower.size()), pos};
  }

  size_t bucket() const { return size_t(p0 >> 48); }
  // The bucket of a lower-case name, as its key's.
  static size_t bucket_of(std::string_view lower) {
    return size_t(uint8_t(lower[0])) << 8 | (lower.size() > 1 ? uint8_t(lower[1]) : 0);
  }

 private:
  static uint64_t big_endian_at(std::string_view s, size_t from) {
    uint64_t p = 0;
    for (size_t i = from; i < from + 8; ++i) p = (p << 8) | (i < s.size() ? uint8_t(s[i]) : 0);
    return p;
  }
};

}  // namespace mft
