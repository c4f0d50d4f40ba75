// The finishing pass's sort key of one row: where its lower-case name sorts.
//
// The first 16 bytes of the lower-case name as two big-endian numbers (names hold no NUL, so
// zero padding sorts a prefix first), then the rest of the name, then the row's position. Most
// comparisons end in the numbers and never touch the name bytes; the rest of a name is read
// where it lies, by the pass. The sort first spreads the keys by their names' first two bytes
// (their bucket).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace mft {

struct SortKey {
  static constexpr size_t kBuckets = size_t{1} << 16;

  uint64_t p0, p1;
  uint32_t lower_len;
  uint32_t pos;

  // The key of the name's 16 bytes from `from` on (where names alike before them sort), with
  // the whole name's length.
  static SortKey of(std::string_view lower, uint32_t pos, size_t from = 0) {
    // Two loads where the name has the 16 bytes, else from a zero-padded copy of what it has.
    char padded[16] = {};
    const std::string_view window = lower.substr(std::min(from, lower.size()));
    const char* first = window.data();
    if (window.size() < sizeof padded) first = static_cast<const char*>(std::memcpy(padded, first, window.size()));
    return SortKey{big_endian_at(first), big_endian_at(first + 8), uint32_t(lower.size()), pos};
  }

  size_t bucket() const { return size_t(p0 >> 48); }
  // The bucket of a lower-case name, as its key's.
  static size_t bucket_of(std::string_view lower) {
    return size_t(uint8_t(lower[0])) << 8 | (lower.size() > 1 ? uint8_t(lower[1]) : 0);
  }

 private:
  static uint64_t big_endian_at(const char* at) {
    uint64_t p;
    std::memcpy(&p, at, sizeof p);
    if constexpr (std::endian::native == std::endian::little) p = __builtin_bswap64(p);
    return p;
  }
};

}  // namespace mft
