#include "core/persist/later_wins.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/mft/u64_map.h"

namespace persist {

namespace {

// Walks the rows from the last to the first; seen(frn) answers whether the frn was met before
// and records it. The marks of the rows met again, or empty when no frn repeats.
template <typename Seen>
std::vector<bool> mark_earlier(const mft::Rows& rows, Seen&& seen) {
  std::vector<bool> earlier;
  for (size_t i = rows.size(); i-- > 0;) {
    if (!seen(rows[i].frn)) continue;
    if (earlier.empty()) earlier.assign(rows.size(), false);
    earlier[i] = true;
  }
  return earlier;
}

// For each row, whether a later row carries the same frn; empty when no frn repeats.
std::vector<bool> earlier_duplicates(const mft::Rows& rows) {
  if (rows.empty()) return {};
  uint64_t lo = UINT64_MAX, hi = 0;
  for (const mft::Entry& e : rows) {
    lo = std::min(lo, e.frn);
    hi = std::max(hi, e.frn);
  }
  if (hi - lo < uint64_t(rows.size()) * 64) {  // the bitmap takes at most 8 bytes a row
    std::vector<uint64_t> bits(size_t((hi - lo) / 64 + 1), 0);
    return mark_earlier(rows, [&](uint64_t frn) {
      const uint64_t at = frn - lo, mask = uint64_t{1} << (at % 64);
      uint64_t& word = bits[size_t(at / 64)];
      const bool met = word & mask;
      word |= mask;
      return met;
    });
  }
  mft::U64Map<uint8_t> met;
  met.reserve(rows.size());
  return mark_earlier(rows, [&](uint64_t frn) {
    bool inserted;
    met.get_or_insert(frn, &inserted);
    return !inserted;
  });
}

}  // namespace

void keep_later_duplicates(mft::RawMap& raw) {
  const std::vector<bool> earlier = earlier_duplicates(raw.rows());
  if (earlier.empty()) return;
  mft::RawMap kept;
  for (size_t i = 0; i < raw.rows().size(); ++i) {
    if (earlier[i]) continue;
    const mft::Entry& e = raw.rows()[i];
    kept.add(e.frn, raw.name(e), e.parent, e.size, e.alloc, e.mtime, e.is_dir);  // fits: a subset
  }
  raw = std::move(kept);
}

}  // namespace persist
