#include "features/search/keyed_order.h"

#include <array>
#include <bit>
#include <cstring>

#include "features/search/ref_keys.h"
#include "features/search/ref_lookup.h"
#include "core/query/part_pool.h"
#include "core/query/row_parts.h"
#include "core/util/huge_page_allocator.h"

namespace search {

namespace {

// Stable sort of the pairs by their numeric key, one byte at a time from the lowest, on up to
// key_threads(n) threads: each thread owns one slice of the pairs, counts the byte in it, and
// moves its pairs to where its slice's part of each bucket begins, the slices' parts lying in
// slice order inside a bucket, so the sort stays stable. The counts of all eight bytes over all
// the pairs are taken in one pass first: a byte that every key has alike moves nothing and is
// skipped.
template <typename Value>
void radix_sort(util::BigVector<std::pair<uint64_t, Value>>& pairs) {
  using Counts = std::array<size_t, 256>;
  const size_t n = pairs.size();
  const size_t slices = key_threads(n);
  const std::vector<query::RowRange> slice = query::split_count(n, slices);
  const auto in_slices = [&](auto&& work) { query::run_parts(slice.size(), slice.size(), work); };

  std::vector<std::array<Counts, 8>> all_bytes(slice.size());
  in_slices([&](size_t part) {
    std::array<Counts, 8>& counts = all_bytes[part];
    counts = {};
    for (size_t i = slice[part].begin; i < slice[part].end; ++i)
      for (unsigned byte = 0; byte < 8; ++byte) ++counts[byte][(pairs[i].first >> (8 * byte)) & 0xff];
  });

  util::BigVector<std::pair<uint64_t, Value>> scratch(n);
  std::vector<Counts> start(slice.size());
  bool moved = false;
  for (unsigned byte = 0; byte < 8; ++byte) {
    const unsigned shift = 8 * byte;
    const uint8_t first = (pairs.front().first >> shift) & 0xff;
    size_t alike = 0;
    for (const std::array<Counts, 8>& counts : all_bytes) alike += counts[byte][first];
    if (alike == n) continue;
    // Each slice's counts of this byte: those of the first pass until the pairs moved (one slice
    // holds them all, so its counts hold for every pass).
    if (moved && slice.size() > 1) {
      in_slices([&](size_t part) {
        Counts& counts = start[part];
        counts = {};
        for (size_t i = slice[part].begin; i < slice[part].end; ++i) ++counts[(pairs[i].first >> shift) & 0xff];
      });
    } else {
      for (size_t part = 0; part < slice.size(); ++part) start[part] = all_bytes[part][byte];
    }
    size_t sum = 0;
    for (size_t bucket = 0; bucket < 256; ++bucket)
      for (Counts& counts : start) sum += std::exchange(counts[bucket], sum);
    in_slices([&](size_t part) {
      Counts& next = start[part];
      for (size_t i = slice[part].begin; i < slice[part].end; ++i)
        scratch[next[(pairs[i].first >> shift) & 0xff]++] = pairs[i];
    });
    pairs.swap(scratch);
    moved = true;
  }
}

// Texts are compared seven bytes at a time. A chunk holds bytes [from, from + 7) of the text,
// big-endian and zero-padded, then in its low byte how many of them the text has. Numeric order
// of chunks is byte-wise order of the texts over those bytes, a text that ends first sorting
// first even against a NUL byte; equal chunks with a count below 7 mean equal texts.
constexpr size_t kChunkBytes = 7;

uint64_t chunk_at(std::string_view text, size_t from) {
  const size_t count = from < text.size() ? std::min(kChunkBytes, text.size() - from) : 0;
  unsigned char bytes[8] = {};
  if (count > 0) std::memcpy(bytes, text.data() + from, count);
  bytes[kChunkBytes] = uint8_t(count);
  uint64_t value;
  std::memcpy(&value, bytes, 8);
  return std::endian::native == std::endian::little ? __builtin_bswap64(value) : value;
}

bool text_goes_on(uint64_t chunk) { return (chunk & 0xff) == kChunkBytes; }

// Runs up to this long are finished by comparing their texts outright: another level of chunks
// would read every text again for a handful of pairs.
constexpr ptrdiff_t kShortRun = 32;

// The pairs in [first, last) are sorted by (chunk at `from`, position). Each run of equal chunks
// whose texts go on is sorted again by the next chunk, until the texts differ or end.
void refine(std::span<const std::string_view> keys, Keyed<uint64_t>* first, Keyed<uint64_t>* last, size_t from) {
  const size_t next = from + kChunkBytes;
  const auto by_rest_then_position = [&](const Keyed<uint64_t>& a, const Keyed<uint64_t>& b) {
    const int order = keys[a.second].substr(next).compare(keys[b.second].substr(next));
    return order != 0 ? order < 0 : a.second < b.second;
  };
  while (first != last) {
    Keyed<uint64_t>* run_end = std::find_if(first, last, [&](const auto& pair) { return pair.first != first->first; });
    if (run_end - first > 1 && text_goes_on(first->first)) {
      if (run_end - first <= kShortRun) {
        std::sort(first, run_end, by_rest_then_position);
      } else {
        for (auto* pair = first; pair != run_end; ++pair) pair->first = chunk_at(keys[pair->second], next);
        std::sort(first, run_end);
        refine(keys, first, run_end, next);
      }
    }
    first = run_end;
  }
}

// The length of the prefix that every key shares.
size_t shared_prefix(std::span<const std::string_view> keys) {
  size_t shared = keys.front().size();
  for (std::string_view key : keys) {
    const auto [mismatch, _] =
        std::mismatch(keys.front().begin(), keys.front().begin() + shared, key.begin(), key.end());
    shared = size_t(mismatch - keys.front().begin());
  }
  return shared;
}

}  // namespace

void order_by_keys(state::ResultSet& refs, std::span<const uint64_t> keys) {
  if (refs.size() < 2) return;
  // The radix sort is stable and the pairs start in set order, so each pair can carry its
  // reference instead of its position, and the sorted references are written back in one pass.
  util::BigVector<std::pair<uint64_t, Ref>> pairs(refs.size());
  for (size_t i = 0; i < refs.size(); ++i) pairs[i] = {keys[i], refs[i]};
  radix_sort(pairs);
  for (size_t i = 0; i < refs.size(); ++i) refs[i] = pairs[i].second;
}

void order_by_keys(state::ResultSet& refs, std::span<const std::string_view> keys) {
  if (refs.size() < 2) return;
  const size_t skip = shared_prefix(keys);
  util::BigVector<Keyed<uint64_t>> pairs(refs.size());
  for (size_t i = 0; i < refs.size(); ++i) pairs[i] = {chunk_at(keys[i], skip), i};
  radix_sort(pairs);
  refine(keys, pairs.data(), pairs.data() + pairs.size(), skip);

  // The sorted pairs' keys are spent: each takes the reference it stands for, then the set is
  // written back in order. The reads jump around the set but none waits for another, unlike the
  // steps of a permutation cycle, each of which needs the one before.
  for (auto& pair : pairs) pair.first = uint64_t(refs[pair.second].first) << 32 | refs[pair.second].second;
  for (size_t i = 0; i < refs.size(); ++i) refs[i] = {uint32_t(pairs[i].first >> 32), uint32_t(pairs[i].first)};
}

void order_by_keys(state::ResultSet& refs, std::span<const std::string> keys) {
  const std::vector<std::string_view> views(keys.begin(), keys.end());
  order_by_keys(refs, std::span<const std::string_view>(views));
}

}  // namespace search
