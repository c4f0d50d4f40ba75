/*
 * Cuts an index's rows into ranges, by name-blob bytes or by item count, and runs work over them
 * on pooled threads. split_rows cuts at the first row whose name starts at or after each equal
 * byte share, and collect_parts concatenates the ranges' outputs in range order.
 */
#include "core/query/row_parts.h"

#include <algorithm>

#include "core/query/part_pool.h"
#include "core/util/parallel_for.h"

namespace query {

namespace {

// About 0.1 ms of scanning on one thread: about what waking a helper costs.
constexpr size_t kMinBytesPerThread = size_t{2} << 20;
constexpr size_t kRangesPerThread = 8;

}  // namespace

std::string_view blob_slice(const mft::VolumeIndex& index, RowRange range) {
  if (range.begin >= range.end) return {};
  const size_t begin = index.name_offsets[range.begin];
  // The last row has no next offset, so its slice ends at the end of the blob.
  const size_t end = range.end < index.name_offsets.size() ? index.name_offsets[range.end] : index.name_blob.size();
  return std::string_view(index.name_blob).substr(begin, end - begin);
}

size_t threads_for_blob(size_t blob_bytes) {
  // Computed once per process, on the first call.
  static const size_t processors = util::worker_count(unsigned(kMaxJobThreads));
  return std::clamp<size_t>(blob_bytes / kMinBytesPerThread, 1, processors);
}

std::vector<RowRange> split_rows(const mft::VolumeIndex& index, size_t count) {
  const auto& offsets = index.name_offsets;
  const uint32_t rows = uint32_t(offsets.size());
  std::vector<RowRange> ranges;
  if (rows == 0) return ranges;
  count = std::clamp<size_t>(count, 1, rows);
  const size_t bytes = index.name_blob.size();
  uint32_t begin = 0;
  for (size_t i = 1; i <= count && begin < rows; ++i) {
    // The first row whose name starts at or after this range's share of the bytes.
    uint32_t end = rows;
    if (i < count) {
      // For example, a 100-byte blob split 4 ways is cut at 25, 50 and 75; the product is taken in
      // 64 bits.
      const uint64_t cut = uint64_t(bytes) * i / count;
      end = uint32_t(std::lower_bound(offsets.begin() + begin, offsets.end(), cut) - offsets.begin());
      if (end == begin) continue;  // a name longer than a whole share: the next cut takes it
    }
    ranges.push_back({begin, end});
    begin = end;
  }
  return ranges;
}

std::vector<RowRange> ranges_for_threads(const mft::VolumeIndex& index, size_t threads) {
  return split_rows(index, threads <= 1 ? 1 : threads * kRangesPerThread);
}

std::vector<RowRange> split_count(size_t n, size_t count) {
  std::vector<RowRange> ranges;
  if (n == 0) return ranges;
  count = std::clamp<size_t>(count, 1, n);
  // For example, n = 10 in 3 ranges gives [0,3), [3,6) and [6,10).
  for (size_t i = 0; i < count; ++i) ranges.push_back({uint32_t(n * i / count), uint32_t(n * (i + 1) / count)});
  return ranges;
}

void collect_parts(std::span<const RowRange> ranges, size_t threads, const RowWork& work,
                   std::vector<uint32_t>& out) {
  if (ranges.empty()) return;
  // One list fewer than ranges: range 0 writes straight into out, and the other lists are appended
  // after run_parts returns, so out keeps range order.
  std::vector<std::vector<uint32_t>> lists(ranges.size() - 1);
  run_parts(ranges.size(), threads, [&](size_t i) { work(ranges[i], i == 0 ? out : lists[i - 1]); });
  for (const auto& list : lists) out.insert(out.end(), list.begin(), list.end());
}

}  // namespace query
