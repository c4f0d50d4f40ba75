// The rows whose lower-case names contain a needle, found by one pass over the name blob.
//
// The blob holds every name followed by NUL, in row order. After a match the scan resumes at the
// next row's name, right after the NUL that ends the matched one, so each row is reported once
// and in ascending order. A match position is turned into its row by an exponential search
// forward from the previous match's row: dense matches cost a step or two, sparse ones the log
// of the rows skipped, never a search over the whole offset table.
//
// A needle may end in NUL, to match at the end of a name only; a NUL anywhere else would match
// across two names, so callers never pass one there.
#pragma once

#include <cstdint>

#include "core/mft/volume_index.h"
#include "core/query/row_parts.h"
#include "core/query/substring_finder.h"

namespace query {

// The last row in [row, limit) whose name starts at or before pos; offsets[row] <= pos.
inline uint32_t row_at(const uint32_t* offsets, uint32_t row, uint32_t limit, uint32_t pos) {
  uint64_t step = 1;
  uint32_t hi = row + 1;  // the first row known to start after pos, once the loop ends
  while (hi < limit && offsets[hi] <= pos) {
    row = hi;
    hi = (limit - row > step) ? uint32_t(row + step) : limit;
    step *= 2;
  }
  // Now offsets[row] <= pos and hi == limit or offsets[hi] > pos.
  while (hi - row > 1) {
    const uint32_t mid = row + (hi - row) / 2;
    (offsets[mid] <= pos ? row : hi) = mid;
  }
  return row;
}

// Calls on_row(row) for each row of range whose lower-case name contains the finder's needle,
// in ascending row order.
template <typename OnRow>
void for_each_row_containing(const mft::VolumeIndex& index, const SubstringFinder& finder, RowRange range,
                             OnRow&& on_row) {
  if (range.begin >= range.end) return;
  const std::string_view slice = blob_slice(index, range);
  const char* const blob = index.name_blob.data();
  const char* const end = slice.data() + slice.size();
  const uint32_t* const offsets = index.name_offsets.data();
  uint32_t row = range.begin;
  for (const char* from = slice.data(); const char* hit = finder.find(from, end);) {
    row = row_at(offsets, row, range.end, uint32_t(hit - blob));
    on_row(row);
    if (++row == range.end) return;
    from = blob + offsets[row];
  }
}

}  // namespace query
