#include "core/persist/later_wins.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/mft/u64_map.h"
#include "core/util/parallel_for.h"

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

// The rows are looked at on several threads, a chunk of this many per task.
constexpr size_t kChunkRows = size_t{1} << 16;
constexpr unsigned kMaxThreads = 8;

size_t chunks(const mft::Rows& rows) { return (rows.size() + kChunkRows - 1) / kChunkRows; }

template <typename Step>
void for_chunks(const mft::Rows& rows, Step&& step) {
  util::parallel_for(chunks(rows), util::worker_count(kMaxThreads), [&](size_t c) {
    step(rows.data() + c * kChunkRows, rows.data() + std::min(rows.size(), (c + 1) * kChunkRows));
  });
}

struct FrnRange {
  uint64_t lo = UINT64_MAX, hi = 0;
};

FrnRange frn_range(const mft::Rows& rows) {
  std::vector<FrnRange> parts(chunks(rows));
  for_chunks(rows, [&](const mft::Entry* begin, const mft::Entry* end) {
    FrnRange part;  // a local: neighbouring chunks' ranges share a cache line
    for (const mft::Entry* e = begin; e != end; ++e) {
      part.lo = std::min(part.lo, e->frn);
      part.hi = std::max(part.hi, e->frn);
    }
    parts[size_t(begin - rows.data()) / kChunkRows] = part;
  });
  FrnRange all;
  for (const FrnRange& part : parts) all = {std::min(all.lo, part.lo), std::max(all.hi, part.hi)};
  return all;
}

// Whether some frn in [lo, hi] is carried by two rows: the rows are cut into a part per thread,
// each marking its numbers in a bitmap of its own (rows lie in name order, so their numbers are
// scattered, and threads sharing one bitmap would fight over its cache lines); then the bitmaps
// are laid over each other, a range of words per task, and a bit set in two of them is a
// repeat. Which rows they are, and so which is the later, is left to mark_earlier. None when
// the bitmaps would take more than 8 bytes a row: the caller then marks on one thread.
std::optional<bool> any_frn_twice(const mft::Rows& rows, FrnRange range) {
  const size_t words = size_t((range.hi - range.lo) / 64 + 1);
  const size_t parts = std::min<size_t>(util::worker_count(kMaxThreads), chunks(rows));
  if (words > rows.size() / parts) return std::nullopt;
  const size_t part_rows = (rows.size() + parts - 1) / parts;
  std::vector<std::vector<uint64_t>> marks(parts);
  std::atomic<bool> twice{false};
  util::parallel_for(parts, unsigned(parts), [&](size_t part) {
    std::vector<uint64_t>& bits = marks[part];
    bits.assign(words, 0);
    const size_t end = std::min(rows.size(), (part + 1) * part_rows);
    for (size_t i = part * part_rows; i < end; ++i) {
      const uint64_t at = rows[i].frn - range.lo, mask = uint64_t{1} << (at % 64);
      uint64_t& word = bits[size_t(at / 64)];
      if (word & mask) twice.store(true, std::memory_order_relaxed);
      word |= mask;
    }
  });
  if (twice.load()) return true;
  constexpr size_t kTaskWords = 4096;
  util::parallel_for((words + kTaskWords - 1) / kTaskWords, unsigned(parts), [&](size_t task) {
    for (size_t w = task * kTaskWords; w < std::min(words, (task + 1) * kTaskWords); ++w) {
      uint64_t seen = 0;
      for (const std::vector<uint64_t>& bits : marks) {
        if (seen & bits[w]) twice.store(true, std::memory_order_relaxed);
        seen |= bits[w];
      }
    }
  });
  return twice.load();
}

// For each row, whether a later row carries the same frn; empty when no frn repeats.
std::vector<bool> earlier_duplicates(const mft::Rows& rows) {
  if (rows.empty()) return {};
  // The passes below make three parallel calls: one team of helpers serves them all.
  util::ThreadTeam team(std::min<unsigned>(util::worker_count(kMaxThreads), unsigned(chunks(rows))));
  const util::ThreadTeam::Use use(team);
  const auto [lo, hi] = frn_range(rows);
  if (hi - lo < uint64_t(rows.size()) * 64) {  // the bitmap takes at most 8 bytes a row
    if (any_frn_twice(rows, {lo, hi}) == false) return {};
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
  for (const mft::LinkedName& name : raw.links()) kept.add_link(name);
  raw = std::move(kept);
}

}  // namespace persist
