#include "core/mft/finalize.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <utility>

#include "base/settings.h"
#include "core/mft/flags.h"
#include "core/mft/totals.h"
#include "core/mft/tree_levels.h"
#include "core/text/lower.h"
#include "core/util/big_array.h"
#include "core/util/parallel_for.h"
#include "core/util/permute_in_place.h"

namespace mft {

namespace {
constexpr size_t kChunkRows = 1 << 16;
}  // namespace

// Friend of RawMap: takes its rows and names over without copying.
class Finisher {
 public:
  Finisher(std::string root, RawMap&& raw, std::string_view method) {
    index_.root = std::move(root);
    index_.method = std::string(method);
    index_.rows = std::move(raw.rows_);
    raw_names_ = std::move(raw.names_);
    lowered_ = raw.lowered();
    raw = RawMap();
  }

  VolumeIndex run(Clock::time_point started, const std::vector<std::string>& excludes) {
    threads_ = pass_threads(index_.rows.size());
    // The pass makes a few dozen parallel calls: one team of helpers serves them all.
    util::ThreadTeam team(threads_);
    util::ThreadTeam::Use use(team);
    sort_rows();
    allocate_names();
    // A lowered map's rows say where their names lie, so they can be reordered first: the order
    // is then gone before the name blob is made, and the names are packed in row order.
    if (lowered_) gather_rows();
    // From here on the arrays that the pass frees (above all the names as walked, once packed)
    // are handed to the arrays it makes next: the frn map, the tree levels and the sums.
    util::huge_pages::ReuseScope reuse;
    pack_names();
    if (!lowered_) gather_rows();
    index_.frn_index.build(index_.rows, [&](uint32_t row) { drop_duplicate(row); }, threads_);
    TreeLevels levels = build_tree_levels(index_, threads_);
    apply_flags(index_, resolve_excluded_frns(index_, excludes), levels, threads_);
    recount_totals(index_, std::move(levels), threads_);
    const auto took = Clock::now() - started;
    index_.elapsed_ms = took.count() > 0 ? uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) : 0;
    return std::move(index_);
  }

 private:
  struct Range {
    size_t begin, end;
    size_t size() const { return end - begin; }
  };

  // A sort key: the first 16 bytes of the lower-case name as two big-endian numbers (names hold
  // no NUL, so zero padding sorts a prefix first), then the rest of the name, then the position.
  // Most comparisons end in the numbers and never touch the name bytes. Keys exist only for the
  // range being sorted (sort_range): the whole pass keeps 8 bytes a row for the order (the
  // lower-case name's place in its chunk's arena and the row's position in key order).
  struct Key {
    uint64_t p0, p1;
    const char* lower;
    uint32_t lower_len;
    uint32_t pos;
  };

  // The sort's first spread: the first two bytes of the lower-case name.
  static constexpr size_t kBuckets = 1 << 16;

  static bool less(const Key& a, const Key& b) {
    if (a.p0 != b.p0) return a.p0 < b.p0;
    if (a.p1 != b.p1) return a.p1 < b.p1;
    const uint32_t common = std::min(a.lower_len, b.lower_len);
    if (common > 16) {
      int c = std::memcmp(a.lower + 16, b.lower + 16, common - 16);
      if (c != 0) return c < 0;
    }
    if (a.lower_len != b.lower_len) return a.lower_len < b.lower_len;
    return a.pos < b.pos;
  }

  static uint64_t big_endian_at(std::string_view s, size_t from) {
    uint64_t p = 0;
    for (size_t i = from; i < from + 8; ++i) p = (p << 8) | (i < s.size() ? uint8_t(s[i]) : 0);
    return p;
  }

  // The lower-case name of the row at position i (before the rows are reordered).
  std::string_view lower_at(size_t i) const {
    if (lowered_) return {raw_names_.data() + lower_start_[i], lower_len_[i]};
    const size_t chunk = i / kChunkRows;
    const std::string& arena = lower_arenas_[chunk];
    const size_t at = lower_start_[i];
    const size_t len = (i + 1 < chunk_end(chunk) ? lower_start_[i + 1] : arena.size()) - at;
    return {arena.data() + at, len};
  }

  // The same for pack_names, which reads row i anyway: in a lowered map the row says where its
  // lower-case name lies, so the sort's compact copy of that is gone by then.
  std::string_view packed_lower(size_t i) const {
    return lowered_ ? RawMap::lower_name_in(raw_names_.data(), index_.rows[i]) : lower_at(i);
  }

  // Passes in key order read rows and names that lie anywhere: what they read is fetched this
  // many positions ahead (where a lower-case name lies twice as far, so that the name itself
  // can be fetched once that is known).
  static constexpr size_t kAhead = 8;
  void prefetch_place(size_t i) const {
    __builtin_prefetch(&lower_start_[i]);
    if (lowered_) __builtin_prefetch(&lower_len_[i]);
  }
  void prefetch_lower(size_t i) const {
    const char* arena = lowered_ ? raw_names_.data() : lower_arenas_[i / kChunkRows].data();
    __builtin_prefetch(arena + lower_start_[i]);
  }
  // What packed_lower(i) reads, and what its length alone needs: in a lowered map that is the
  // row, unless the name differs from its lower case (then the length stored before the name).
  void prefetch_packed(size_t i) const {
    if (lowered_) __builtin_prefetch(raw_names_.data() + index_.rows[i].name_off);
    else prefetch_lower(i);
  }
  void prefetch_packed_length(size_t i) const {
    if (!lowered_) return prefetch_place(i);
    const Entry& e = index_.rows[i];
    if (!e.name_in_blob) __builtin_prefetch(raw_names_.data() + e.name_off - sizeof(uint16_t));
  }

  Key key_at(uint32_t i) const {
    const std::string_view lower = lower_at(i);
    return Key{big_endian_at(lower, 0), big_endian_at(lower, 8), lower.data(), uint32_t(lower.size()), i};
  }

  size_t bucket_at(size_t i) const { return size_t(big_endian_at(lower_at(i).substr(0, 2), 0) >> 48); }

  // Lower-cases every name once (in parallel chunks, each with its own arena) unless the map
  // came lowered, then puts the positions in key order (bucket_sort); pack_names and
  // gather_rows follow that order.
  void sort_rows() {
    const size_t n = index_.rows.size();
    order_ = util::BigArray<uint32_t>(n);
    lower_start_ = util::BigArray<uint32_t>(n);
    if (lowered_) lower_len_ = util::BigArray<uint16_t>(n);
    else lower_arenas_.resize(chunks());
    bucket_at_ = util::BigArray<uint32_t>(chunks() * kBuckets);
    std::vector<NameBytes> bytes(chunks());
    util::parallel_for(chunks(), threads_, [&](size_t chunk) { bytes[chunk] = lower_chunk(chunk); });
    for (const NameBytes& b : bytes) name_bytes_ = {name_bytes_.blob + b.blob, name_bytes_.names + b.names};
    if (n >= 2) bucket_sort();
    else if (n == 1) order_[0] = 0;
    bucket_at_ = {};
    if (lowered_) {  // pack_names reads the rows, which also say where their names lie
      lower_start_ = {};
      lower_len_ = {};
    }
  }

  // What rows take of the name blob (each lower-case name and its NUL) and of the name arena
  // (the names that differ from their lower case); the sums do not depend on the rows' order.
  struct NameBytes {
    size_t blob = 0, names = 0;
    void add(const Entry& e, size_t lower_len) {
      blob += lower_len + 1;
      names += e.name_in_blob ? 0 : e.name_len;
    }
  };

  // The index's name buffers are sized, which zeroes them, on a thread of their own while a
  // lowered map's rows are reordered; on the calling thread it would be a long step on one
  // thread alone. Not before the sort has freed its arrays: the pass's peak of memory would be
  // there. pack_names waits for it.
  void allocate_names() {
    names_allocated_ = std::async(std::launch::async, [this, bytes = name_bytes_, rows = index_.rows.size()] {
      index_.name_blob.resize(bytes.blob);
      index_.names.resize(bytes.names);
      index_.name_offsets.resize(rows);
    });
  }

  NameBytes lower_chunk(size_t chunk) {
    const size_t begin = chunk_begin(chunk), end = chunk_end(chunk);
    uint32_t* const in_bucket = bucket_at_.begin() + chunk * kBuckets;
    std::fill(in_bucket, in_bucket + kBuckets, 0);
    NameBytes bytes;
    if (lowered_) {  // the names are lower-cased already: only where they lie is noted
      for (size_t i = begin; i < end; ++i) {
        const std::string_view lower = RawMap::lower_name_in(raw_names_.data(), index_.rows[i]);
        lower_start_[i] = uint32_t(lower.data() - raw_names_.data());
        lower_len_[i] = uint16_t(lower.size());
        ++in_bucket[bucket_at(i)];
        bytes.add(index_.rows[i], lower.size());
      }
      return bytes;
    }
    std::string& arena = lower_arenas_[chunk];
    size_t raw_bytes = 0;
    for (size_t i = begin; i < end; ++i) raw_bytes += index_.rows[i].name_len;
    arena.reserve(raw_bytes + raw_bytes / 8);
    for (size_t i = begin; i < end; ++i) {
      lower_start_[i] = uint32_t(arena.size());
      text::append_lower(raw_name(index_.rows[i]), arena);
    }
    for (size_t i = begin; i < end; ++i) {  // the arena no longer moves
      ++in_bucket[bucket_at(i)];
      // Tested here, where both names are in cache, rather than after the rows are reordered.
      index_.rows[i].name_in_blob = lower_at(i) == raw_name(index_.rows[i]);
      bytes.add(index_.rows[i], lower_at(i).size());
    }
    return bytes;
  }

  // Spreads the positions over buckets by their names' first two bytes, then sorts the buckets in
  // parallel, the largest first so that no thread is left with a large one at the end (the
  // largest are spread once more, see split). Each chunk has counted its rows' buckets
  // (lower_chunk), so that it can write its positions at offsets that no other chunk writes. The
  // order within a bucket before its sort does not matter: the keys are all distinct.
  void bucket_sort() {
    const size_t n = order_.size();
    // The counts are read chunk by chunk, in the order they lie, not bucket by bucket across
    // the chunks (a cache miss each). Rows fit 32 bits.
    std::vector<size_t> start(kBuckets + 1, 0);
    for (size_t chunk = 0; chunk < chunks(); ++chunk)
      for (size_t b = 0; b < kBuckets; ++b) start[b + 1] += bucket_at_[chunk * kBuckets + b];
    for (size_t b = 0; b < kBuckets; ++b) start[b + 1] += start[b];
    std::vector<uint32_t> next(start.begin(), start.end() - 1);
    for (size_t chunk = 0; chunk < chunks(); ++chunk)
      for (size_t b = 0; b < kBuckets; ++b) next[b] += std::exchange(bucket_at_[chunk * kBuckets + b], next[b]);
    util::parallel_for(chunks(), threads_, [&](size_t chunk) {
      uint32_t* const at = bucket_at_.begin() + chunk * kBuckets;
      for (size_t i = chunk_begin(chunk); i < chunk_end(chunk); ++i) order_[at[bucket_at(i)]++] = uint32_t(i);
    });
    std::vector<Range> to_sort, large;
    for (size_t b = 0; b < kBuckets; ++b) {
      const Range bucket{start[b], start[b + 1]};
      if (threads_ > 1 && bucket.size() > n / (4 * threads_)) large.push_back(bucket);
      else if (bucket.size() >= 2) to_sort.push_back(bucket);
    }
    std::vector<std::vector<Range>> parts(large.size());
    util::parallel_for(large.size(), threads_, [&](size_t i) { split(large[i], parts[i]); });
    for (const std::vector<Range>& ranges : parts) to_sort.insert(to_sort.end(), ranges.begin(), ranges.end());
    std::sort(to_sort.begin(), to_sort.end(), [](const Range& a, const Range& b) { return a.size() > b.size(); });
    SortBuffers buffers;
    util::parallel_for(to_sort.size(), threads_, [&](size_t i) { sort_range(to_sort[i], buffers); });
  }

  // The sorting threads' keys and scratch, kept from range to range of one sort and freed with
  // it (the threads of the pass's team outlive the sort). A range takes a free pair for its time.
  class SortBuffers {
   public:
    struct Pair {
      std::vector<Key> keys, scratch;
    };
    std::unique_ptr<Pair> take() {
      std::lock_guard lock(mutex_);
      if (free_.empty()) return std::make_unique<Pair>();
      std::unique_ptr<Pair> pair = std::move(free_.back());
      free_.pop_back();
      return pair;
    }
    void give_back(std::unique_ptr<Pair> pair) {
      std::lock_guard lock(mutex_);
      free_.push_back(std::move(pair));
    }

   private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<Pair>> free_;
  };

  // Sorts the positions of one range by their keys, made for this range alone.
  void sort_range(Range range, SortBuffers& buffers) {
    std::unique_ptr<SortBuffers::Pair> pair = buffers.take();
    auto& [keys, scratch] = *pair;
    keys.clear();
    for (size_t k = range.begin; k < range.end; ++k) {
      if (k + 2 * kAhead < range.end) prefetch_place(order_[k + 2 * kAhead]);
      if (k + kAhead < range.end) prefetch_lower(order_[k + kAhead]);
      keys.push_back(key_at(order_[k]));
    }
    scratch.resize(keys.size());
    // Every name of a range shares its first two bytes (its bucket's).
    radix_sort(keys.data(), scratch.data(), keys.size(), 2);
    for (size_t k = range.begin; k < range.end; ++k) order_[k] = keys[k - range.begin].pos;
    if (keys.capacity() > kChunkRows) return;  // a large range's keys go
    buffers.give_back(std::move(pair));
  }

  // Byte d (0..15) of a key's first 16 bytes; 0 past the end of the name.
  static uint8_t key_byte(const Key& key, size_t d) {
    return uint8_t((d < 8 ? key.p0 >> (56 - 8 * d) : key.p1 >> (56 - 8 * (d - 8))) & 0xFF);
  }

  // Sorts keys that share their first d bytes: spread by byte d (into scratch and back), then
  // each part by the bytes that follow. Names share many prefixes and far fewer whole names
  // are distinct, so most comparisons of a comparison sort would end deep in the names; a spread
  // reads each key's byte once per level. Small parts, the keys whose names end at byte d
  // (equal names, ordered by position) and those alike in all 16 bytes are compared instead.
  static void radix_sort(Key* keys, Key* scratch, size_t n, size_t d) {
    constexpr size_t kCompareBelow = 32;
    while (n >= kCompareBelow && d < 16) {
      size_t at[257] = {};
      for (size_t k = 0; k < n; ++k) ++at[key_byte(keys[k], d) + 1];
      if (at[key_byte(keys[0], d) + 1] == n) {  // all alike in this byte
        if (key_byte(keys[0], d) == 0) break;
        ++d;
        continue;
      }
      for (size_t b = 0; b < 256; ++b) at[b + 1] += at[b];
      size_t next[256];
      std::copy(at, at + 256, next);
      for (size_t k = 0; k < n; ++k) scratch[next[key_byte(keys[k], d)]++] = keys[k];
      std::copy(scratch, scratch + n, keys);
      compare_sort(keys, at[1]);  // names that end here
      for (size_t b = 1; b < 256; ++b) radix_sort(keys + at[b], scratch + at[b], at[b + 1] - at[b], d + 1);
      return;
    }
    compare_sort(keys, n);
  }

  static void compare_sort(Key* keys, size_t n) {
    // A lambda, not the function itself, so that the sort inlines the comparison.
    if (n >= 2) std::sort(keys, keys + n, [](const Key& a, const Key& b) { return less(a, b); });
  }

  // Spreads a large bucket (many names can share their first bytes, like "IMG_") once more, by
  // the 16 bits that follow the first bits in which its names differ, so that no single sort
  // holds up the others; names that differ in none of their first 8 bytes stay one range. The
  // large buckets are split on several threads; each name's first bytes are read once.
  void split(Range bucket, std::vector<Range>& to_sort) {
    std::vector<uint64_t> p0(bucket.size());
    for (size_t k = 0; k < bucket.size(); ++k) p0[k] = big_endian_at(lower_at(order_[bucket.begin + k]), 0);
    uint64_t differ = 0;
    for (uint64_t p : p0) differ |= p ^ p0[0];
    if (differ == 0) return to_sort.push_back(bucket);
    const int shift = std::max(0, 63 - __builtin_clzll(differ) - 15);
    auto part_of = [&](size_t k) { return size_t(p0[k] >> shift) & (kBuckets - 1); };
    std::vector<uint32_t> at(kBuckets + 1, 0);
    for (size_t k = 0; k < bucket.size(); ++k) ++at[part_of(k) + 1];
    for (size_t p = 0; p < kBuckets; ++p) at[p + 1] += at[p];
    for (size_t p = 0; p < kBuckets; ++p)
      if (at[p + 1] - at[p] >= 2) to_sort.push_back({bucket.begin + at[p], bucket.begin + at[p + 1]});
    std::vector<uint32_t> parted(bucket.size());
    for (size_t k = 0; k < bucket.size(); ++k) parted[at[part_of(k)]++] = order_[bucket.begin + k];
    std::copy(parted.begin(), parted.end(), order_.begin() + bucket.begin);
  }

  // Fills name_blob and name_offsets in key order; a name that is its own lower case is read
  // from the blob, the others move to the compact name arena. Two parallel passes: one sizes
  // each chunk's share of both buffers, the other writes them at their prefix-summed offsets and
  // points each row (in its old place, or in a lowered map already in its new one) at its name.
  // The lower-case arenas and the names as walked are then dropped.
  void pack_names() {
    // Where the row that goes to place k lies now: still at order_[k], or already at k.
    auto row_of = [&](size_t k) { return order_.empty() ? k : size_t(order_[k]); };
    Rows& rows = index_.rows;
    std::vector<size_t> blob_at(chunks() + 1, 0), names_at(chunks() + 1, 0);
    util::parallel_for(chunks(), threads_, [&](size_t chunk) {
      size_t blob = 0, names = 0;  // locals: neighbouring chunks' totals share a cache line
      for (size_t k = chunk_begin(chunk); k < chunk_end(chunk); ++k) {
        if (k + kAhead < chunk_end(chunk)) prefetch_packed_length(row_of(k + kAhead));
        const size_t i = row_of(k);
        const Entry& e = rows[i];
        blob += packed_lower(i).size() + 1;
        names += e.name_in_blob ? 0 : e.name_len;
      }
      blob_at[chunk + 1] = blob;
      names_at[chunk + 1] = names;
    });
    for (size_t c = 0; c < chunks(); ++c) {
      blob_at[c + 1] += blob_at[c];
      names_at[c + 1] += names_at[c];
    }
    names_allocated_.get();  // of the same sizes as blob_at.back() and names_at.back()
    util::parallel_for(chunks(), threads_, [&](size_t chunk) {
      size_t blob = blob_at[chunk], names = names_at[chunk];
      for (size_t k = chunk_begin(chunk); k < chunk_end(chunk); ++k) {
        if (k + kAhead < chunk_end(chunk)) prefetch_packed(row_of(k + kAhead));
        const size_t i = row_of(k);
        Entry& e = rows[i];
        const std::string_view lower = packed_lower(i);
        index_.name_offsets[k] = uint32_t(blob);
        std::memcpy(index_.name_blob.data() + blob, lower.data(), lower.size());
        index_.name_blob[blob + lower.size()] = '\0';
        if (e.name_in_blob) {
          e.name_off = uint32_t(blob);
        } else {
          std::memcpy(index_.names.data() + names, raw_name(e).data(), e.name_len);
          e.name_off = uint32_t(names);
          names += e.name_len;
        }
        blob += lower.size() + 1;
      }
    });
    lower_start_ = {};
    lower_len_ = {};
    lower_arenas_ = {};
    util::BigBytes().swap(raw_names_);
  }

  // Puts the rows in key order in place, along the permutation's cycles, so that no second copy
  // of the rows exists (the finishing pass's peak of memory would be here otherwise).
  void gather_rows() {
    util::permute_in_place(index_.rows.data(), order_.begin(), index_.rows.size(), threads_);
    order_ = {};
  }

  size_t chunks() const { return (index_.rows.size() + kChunkRows - 1) / kChunkRows; }
  size_t chunk_begin(size_t chunk) const { return chunk * kChunkRows; }
  size_t chunk_end(size_t chunk) const { return std::min(chunk_begin(chunk) + kChunkRows, index_.rows.size()); }

  // A frn given twice (only a damaged cache can do that) keeps its first row; the others become
  // tombstones so that invariant 3 holds.
  void drop_duplicate(uint32_t row) { index_.rows[row].deleted = true; }

  std::string_view raw_name(const Entry& e) const { return RawMap::name_in(raw_names_.data(), e, lowered_); }

  VolumeIndex index_;
  NameBytes name_bytes_;               // what the names of all rows take
  std::future<void> names_allocated_;  // name_blob, names and name_offsets have their sizes
  util::BigBytes raw_names_;
  bool lowered_ = false;  // raw_names_ holds the lower-case names too (see RawMap)
  std::vector<std::string> lower_arenas_;
  // bucket_at_[chunk * kBuckets + b]: the chunk's rows in bucket b, then where its next one goes.
  util::BigArray<uint32_t> bucket_at_;
  // Row i's lower-case name starts at lower_start_[i] in its chunk's arena, or, in a lowered
  // map, in raw_names_, where it is lower_len_[i] bytes long.
  util::BigArray<uint32_t> lower_start_;
  util::BigArray<uint16_t> lower_len_;
  util::BigArray<uint32_t> order_;        // after sort_rows, row k of the index is row order_[k] now
  unsigned threads_ = 1;
};

VolumeIndex finalize(std::string root, RawMap&& raw, Clock::time_point started, std::string_view method,
                     const std::vector<std::string>& excludes) {
  return Finisher(std::move(root), std::move(raw), method).run(started, excludes);
}

VolumeIndex finalize(std::string root, RawMap&& raw, Clock::time_point started, std::string_view method) {
  return finalize(std::move(root), std::move(raw), started, method, settings::excludes());
}

}  // namespace mft
