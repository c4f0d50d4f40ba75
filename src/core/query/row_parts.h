// Splitting work over the rows of one index across threads.
//
// Ranges are cut at row boundaries, which in the name blob are the bytes right after a NUL, so
// each range scans a contiguous slice of the blob and a substring match never spans two ranges.
// Ranges are about equal in blob bytes, and there are several per thread: rows are sorted by
// name, so the matches of a common term cluster in a few ranges, and threads that finish their
// cheap ranges early take the next. The outputs are joined in range order, so a split run yields
// exactly the rows, in exactly the order, of a single pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "core/mft/volume_index.h"

namespace query {

struct RowRange {
  uint32_t begin = 0;  // first row
  uint32_t end = 0;    // one past the last row
};

// The slice of the name blob that holds the names of the rows in range, NULs included.
std::string_view blob_slice(const mft::VolumeIndex& index, RowRange range);

// How many threads are worth it for a blob of this size: 1 below a few MiB (waking a helper
// would cost more than it saves), else one per online processor, at most 8 (4 when the count is
// unknown).
size_t threads_for_blob(size_t blob_bytes);

// At most `count` non-empty ranges covering every row in order (none for an index without rows).
std::vector<RowRange> split_rows(const mft::VolumeIndex& index, size_t count);

// The ranges for a run on `threads` threads: all rows at once for one thread, else several
// ranges per thread.
std::vector<RowRange> ranges_for_threads(const mft::VolumeIndex& index, size_t threads);

// Positions [0, n) cut into at most `count` non-empty ranges of about equal size, for work whose
// cost is per item rather than per name byte.
std::vector<RowRange> split_count(size_t n, size_t count);

// Runs work(range, list) for every range on at most `threads` threads (see part_pool.h) and
// appends the lists to out in range order. The first range appends to out directly. An exception
// from work reaches the caller once no range is running any more; out may then hold some rows.
using RowWork = std::function<void(RowRange, std::vector<uint32_t>&)>;
void collect_parts(std::span<const RowRange> ranges, size_t threads, const RowWork& work,
                   std::vector<uint32_t>& out);

}  // namespace query
