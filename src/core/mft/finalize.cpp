#include "core/mft/finalize.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "base/settings.h"
#include "core/mft/flags.h"
#include "core/mft/row_keys.h"
#include "core/mft/sort_key.h"
#include "core/mft/totals.h"
#include "core/mft/tree_levels.h"
#include "base/text/lower.h"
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
    made_keys_ = std::move(raw.keys_);
    if (made_keys_ && made_keys_->size() != index_.rows.size()) made_keys_.reset();
    links_ = std::move(raw.links_);
    raw = RawMap();
  }

  VolumeIndex run(Clock::time_point started, const std::vector<std::string>& excludes) {
    threads_ = pass_threads(index_.rows.size());
    // The pass makes a few dozen parallel calls: one team of helpers serves them all.
    util::ThreadTeam team(threads_);
    util::ThreadTeam::Use use(team);
    // The arrays that the pass frees (the sort's keys, the names as walked once packed) are
    // handed to the arrays it makes next (the name buffers, the frn map, the tree levels and the
    // sums) with their pages.
    util::huge_pages::ReuseScope reuse;
    sort_rows();
    allocate_names();
    // A lowered map's rows say where their names lie, so they can be reordered first: the order
    // is then gone before the name blob is made, and the names are packed in row order.
    if (lowered_) gather_rows();
    pack_names();
    if (!lowered_) gather_rows();
    index_.frn_index.build(index_.rows, frn_spread_, [&](uint32_t row) { drop_duplicate(row); }, threads_);
    keep_links();
    const TreeLevels levels = build_tree_levels(index_, threads_);
    // dir_sizes is filled on one thread (its entries go in row order), while the flags are found
    // on the pass's threads: the two touch different fields of the rows.
    const FolderSums sums = sum_folders(index_, levels, threads_);
    std::future<void> published;
    try {
      published = std::async(beside(), [&] { publish_totals(index_, sums); });
    } catch (const std::system_error&) {
      // no thread to spare: published after the flags
    }
    apply_flags(index_, resolve_excluded_frns(index_, excludes), levels, threads_);
    if (published.valid()) published.get();
    else publish_totals(index_, sums);
    const auto took = Clock::now() - started;
    index_.elapsed_ms = took.count() > 0 ? uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) : 0;
    return std::move(index_);
  }

 private:
  struct Range {
    size_t begin, end;
    size_t size() const { return end - begin; }
  };

  // How a step that may run beside the pass's others is started: on a thread of its own, but in
  // a pass on one thread (a small index, where a thread's start costs more than the step) where
  // its result is waited for, on the waiting thread.
  std::launch beside() const { return threads_ > 1 ? std::launch::async : std::launch::deferred; }

  // The keys are made in row order, where the names are read as they lie, straight into their
  // buckets (spread_keys), and sorted there: made in key order instead, each would cost a read
  // at random. A walk's map comes with its keys made (see row_keys.h).
  static constexpr size_t kBuckets = SortKey::kBuckets;

  // The lower-case name of the row at position i (before the rows are reordered).
  std::string_view lower_at(size_t i) const {
    if (lowered_) return {raw_names_.data() + lower_start_[i], lower_len_[i]};
    const size_t chunk = i / kChunkRows;
    const std::string& arena = lower_arenas_[chunk];
    const size_t at = lower_start_[i];
    const size_t len = (i + 1 < chunk_end(chunk) ? lower_start_[i + 1] : arena.size()) - at;
    return {arena.data() + at, len};
  }

  // The same from the row itself in a lowered map (rows in either order), for the passes that
  // run once the sort's compact copy of where the names lie is gone: the keys' sort, for the
  // few names alike in their first 16 bytes (read_names), and pack_names, which reads row i
  // anyway.
  std::string_view row_lower(size_t i) const {
    return lowered_ ? RawMap::lower_name_in(raw_names_.data(), index_.rows[i]) : lower_at(i);
  }

  // The name packing reads rows and names that lie anywhere: what it reads is fetched this many
  // positions ahead.
  static constexpr size_t kAhead = 8;
  // What row_lower(i) reads: in a lowered map where the row says, else in its chunk's arena.
  void prefetch_packed(size_t i) const {
    if (lowered_) __builtin_prefetch(raw_names_.data() + index_.rows[i].name_off);
    else __builtin_prefetch(lower_arenas_[i / kChunkRows].data() + lower_start_[i]);
  }

  SortKey key_at(uint32_t i) const { return SortKey::of(lower_at(i), i); }

  // The sort's arrays live for a few milliseconds and are read in order or within a bucket: small
  // pages, whose first touch never waits for the kernel to compact memory for a huge one (where
  // the page cache has filled memory, that wait was most of the sort). Their pages then go to
  // the arrays made after the sort (see run).
  static constexpr util::huge_pages::Pages kSortPages = util::huge_pages::Pages::kSmall;

  // Makes the keys in their buckets (or spreads the ones made with the rows), sorts the buckets
  // and puts the positions in key order; pack_names and gather_rows follow that order. Rows that
  // come in key order already, as a cache saved from a finished index holds them (invariant 4,
  // while no row was appended since), stay where they are: no key is made.
  void sort_rows() {
    if (made_keys_) return sort_keys(spread_made_keys());
    lower_rows();
    if (in_key_order()) return keep_order();
    sort_keys(spread_keys());
  }

  void sort_keys(const std::vector<size_t>& bucket_start) {
    sort_buckets(bucket_start);
    order_from_keys();
  }

  // Lower-cases every name once (in parallel chunks, each with its own arena) unless the map
  // came lowered, and counts the names' buckets.
  void lower_rows() {
    const size_t n = index_.rows.size();
    lower_start_ = util::BigArray<uint32_t>(n, kSortPages);
    if (lowered_) lower_len_ = util::BigArray<uint16_t>(n, kSortPages);
    else lower_arenas_.resize(chunks());
    bucket_at_ = util::BigArray<uint32_t>(chunks() * kBuckets, kSortPages);
    arena_len_ = util::small_page_vector<uint16_t>();
    arena_len_.resize(n);
    std::vector<FrnMap::Spread> frns(chunks());
    util::parallel_for(chunks(), threads_, [&](size_t chunk) { frns[chunk] = lower_chunk(chunk); });
    for (const FrnMap::Spread& chunk_frns : frns) frn_spread_.add(chunk_frns);
  }

  // Whether no row's lower-case name is greater than the next row's: then the sort would leave
  // every row in place (alike names stay in position order). Each chunk is tested on a thread,
  // up to the first row of the next; every chunk's test ends once a pair out of order is found.
  bool in_key_order() const {
    std::atomic<bool> out_of_order{false};
    util::parallel_for(chunks(), threads_, [&](size_t chunk) {
      const size_t last = std::min(chunk_end(chunk), index_.rows.size() - 1);
      for (size_t i = chunk_begin(chunk); i < last; ++i) {
        if (lower_at(i + 1) >= lower_at(i)) {
          if (out_of_order.load(std::memory_order_relaxed)) return;  // another chunk's pair
          continue;
        }
        out_of_order.store(true, std::memory_order_relaxed);
        return;
      }
    });
    return !out_of_order.load(std::memory_order_relaxed);
  }

  // The rows keep their places (order_ stays empty: pack_names and gather_rows take that as
  // no move); where each chunk's names go is counted in row order.
  void keep_order() {
    bucket_at_ = {};
    count_packed([&](size_t k) { return PackedBytes{lower_at(k).size() + 1, arena_len_[k]}; });
    arena_len_ = util::BigVector<uint16_t>();
    drop_lowered_places();
  }

  // In a lowered map, the compact copy of where the names lie, once nothing reads it: the rows
  // say it too (row_lower).
  void drop_lowered_places() {
    if (!lowered_) return;
    lower_start_ = {};
    lower_len_ = {};
  }

  // Puts the keys made with the rows in their buckets, each part of them (by the names' first
  // byte) on one thread, the largest first: a part's 256 buckets lie next to each other. Each
  // bucket so holds its keys in position order, as the parts do. Answers where each bucket
  // starts; the keys made go.
  std::vector<size_t> spread_made_keys() {
    std::vector<size_t> start(kBuckets + 1, 0);
    const std::vector<uint32_t>& counts = made_keys_->bucket_counts();
    for (size_t b = 0; b < kBuckets; ++b) start[b + 1] = start[b] + counts[b];
    frn_spread_ = made_keys_->frn_spread();
    arena_len_ = std::move(made_keys_->arena_lengths());
    keys_ = util::BigArray<SortKey>(index_.rows.size(), kSortPages);
    std::vector<size_t> parts(RowKeys::kParts);
    for (size_t p = 0; p < parts.size(); ++p) parts[p] = p;
    std::sort(parts.begin(), parts.end(),
              [&](size_t a, size_t b) { return made_keys_->part_size(a) > made_keys_->part_size(b); });
    constexpr size_t kPartBuckets = kBuckets / RowKeys::kParts;
    util::parallel_for(parts.size(), threads_, [&](size_t i) {
      const size_t part = parts[i];
      std::vector<size_t> next(start.begin() + part * kPartBuckets, start.begin() + (part + 1) * kPartBuckets);
      made_keys_->for_each_in(part, [&](const SortKey& key) { keys_[next[key.bucket() % kPartBuckets]++] = key; });
    });
    made_keys_.reset();
    return start;
  }

  // Writes the positions in key order and, from the same keys, where each chunk of places starts
  // in the name blob and the name arena; the keys and the arena lengths go.
  void order_from_keys() {
    order_ = util::BigArray<uint32_t>(index_.rows.size(), kSortPages);
    count_packed([&](size_t k) {
      const SortKey& key = keys_[k];
      order_[k] = key.pos;
      return PackedBytes{size_t(key.lower_len) + 1, arena_len_[key.pos]};
    });
    keys_ = {};
    arena_len_ = util::BigVector<uint16_t>();
  }

  // What one place takes of the name blob (its lower-case name and NUL) and of the name arena.
  struct PackedBytes {
    size_t blob = 0, names = 0;
  };

  // Where each chunk of places starts in the name blob and the name arena, from what each
  // place takes (bytes_of(k), called once per place, in order within its chunk).
  template <typename BytesOf>
  void count_packed(BytesOf&& bytes_of) {
    packed_at_.assign(chunks() + 1, {});
    util::parallel_for(chunks(), threads_, [&](size_t chunk) {
      PackedBytes bytes;  // a local: neighbouring chunks' totals share a cache line
      for (size_t k = chunk_begin(chunk); k < chunk_end(chunk); ++k) {
        const PackedBytes place = bytes_of(k);
        bytes.blob += place.blob;
        bytes.names += place.names;
      }
      packed_at_[chunk + 1] = bytes;
    });
    for (size_t c = 0; c < chunks(); ++c) {
      packed_at_[c + 1].blob += packed_at_[c].blob;
      packed_at_[c + 1].names += packed_at_[c].names;
    }
  }

  // The index's name buffers are sized, which zeroes them, on a thread of their own while a
  // lowered map's rows are reordered (beside()); on the calling thread it would be a long step
  // on one thread alone. Not before the sort has freed its arrays: the pass's peak of memory would be
  // there. pack_names waits for it.
  void allocate_names() {
    names_allocated_ = std::async(beside(), [this, bytes = packed_at_.back(), rows = index_.rows.size()] {
      index_.name_blob.resize(bytes.blob);
      index_.names.resize(bytes.names);
      index_.name_offsets.resize(rows);
    });
  }

  // Notes where each row's lower-case name lies (lower-casing it first unless the map came
  // lowered), counts the names' buckets, and answers the spread of the rows' file numbers, which
  // does not depend on their order (for the frn map).
  FrnMap::Spread lower_chunk(size_t chunk) {
    const size_t begin = chunk_begin(chunk), end = chunk_end(chunk);
    uint32_t* const in_bucket = bucket_at_.begin() + chunk * kBuckets;
    std::fill(in_bucket, in_bucket + kBuckets, 0);
    FrnMap::Spread frns;
    if (lowered_) {  // the names are lower-cased already: only where they lie is noted
      for (size_t i = begin; i < end; ++i) {
        const std::string_view lower = RawMap::lower_name_in(raw_names_.data(), index_.rows[i]);
        lower_start_[i] = uint32_t(lower.data() - raw_names_.data());
        lower_len_[i] = uint16_t(lower.size());
        arena_len_[i] = RowKeys::arena_bytes(index_.rows[i]);
        ++in_bucket[SortKey::bucket_of(lower)];
        frns.add(index_.rows[i]);
      }
      return frns;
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
      ++in_bucket[SortKey::bucket_of(lower_at(i))];
      // Tested here, where both names are in cache, rather than after the rows are reordered.
      index_.rows[i].name_in_blob = lower_at(i) == raw_name(index_.rows[i]);
      arena_len_[i] = RowKeys::arena_bytes(index_.rows[i]);
      frns.add(index_.rows[i]);
    }
    return frns;
  }

  // Makes every row's key in its bucket (by the name's first two bytes) and answers where each
  // bucket starts. Each chunk has counted its rows' buckets (lower_chunk), so that it can write
  // its keys at offsets that no other chunk writes; each bucket so holds its keys in position
  // order, which every later spread keeps. The counts and, in a lowered map, the compact copy
  // of where the names lie go once the keys are made.
  std::vector<size_t> spread_keys() {
    const size_t n = index_.rows.size();
    const std::vector<size_t> start = bucket_starts();
    keys_ = util::BigArray<SortKey>(n, kSortPages);
    util::parallel_for(chunks(), threads_, [&](size_t chunk) {
      uint32_t* const at = bucket_at_.begin() + chunk * kBuckets;
      for (size_t i = chunk_begin(chunk); i < chunk_end(chunk); ++i) {
        const SortKey key = key_at(uint32_t(i));
        keys_[at[key.bucket()]++] = key;
      }
    });
    bucket_at_ = {};
    drop_lowered_places();
    return start;
  }

  // Where each bucket starts, and in place of each chunk's count of a bucket, where its first key
  // of that bucket goes. Shared out by ranges of buckets; within one, the counts are read chunk by
  // chunk, in the order they lie, not bucket by bucket across the chunks (a cache miss each).
  // Rows fit 32 bits.
  std::vector<size_t> bucket_starts() {
    constexpr size_t kRangeBuckets = 1024;
    constexpr size_t kRanges = kBuckets / kRangeBuckets;
    static_assert(kBuckets % kRangeBuckets == 0);
    std::vector<size_t> start(kBuckets + 1, 0);
    auto for_ranges = [&](auto&& step) {
      util::parallel_for(kRanges, threads_, [&](size_t range) {
        for (size_t chunk = 0; chunk < chunks(); ++chunk) {
          uint32_t* const count = bucket_at_.begin() + chunk * kBuckets + range * kRangeBuckets;
          for (size_t b = 0; b < kRangeBuckets; ++b) step(range * kRangeBuckets + b, count[b]);
        }
      });
    };
    for_ranges([&](size_t bucket, uint32_t& count) { start[bucket + 1] += count; });
    for (size_t b = 0; b < kBuckets; ++b) start[b + 1] += start[b];
    std::vector<uint32_t> next(start.begin(), start.end() - 1);
    for_ranges([&](size_t bucket, uint32_t& count) { next[bucket] += std::exchange(count, next[bucket]); });
    return start;
  }

  // Sorts the buckets in parallel, the largest first so that no thread is left with a large one
  // at the end. The largest are spread once more (see split) while the other threads sort the
  // rest, and their parts are sorted after.
  void sort_buckets(const std::vector<size_t>& start) {
    const size_t large = threads_ > 1 ? keys_.size() / (4 * threads_) : keys_.size();
    std::vector<Range> to_sort, to_split;
    for (size_t b = 0; b < kBuckets; ++b) {
      const Range bucket{start[b], start[b + 1]};
      if (bucket.size() > large) to_split.push_back(bucket);
      else if (bucket.size() >= 2) to_sort.push_back(bucket);
    }
    largest_first(to_split);
    largest_first(to_sort);
    SortBuffers buffers;
    std::vector<std::vector<Range>> parts(to_split.size());
    util::parallel_for(to_split.size() + to_sort.size(), threads_, [&](size_t i) {
      if (i < to_split.size()) split(to_split[i], large, parts[i], buffers);
      else sort_range(to_sort[i - to_split.size()], buffers);
    });
    std::vector<Range> split_parts;
    for (const std::vector<Range>& ranges : parts) split_parts.insert(split_parts.end(), ranges.begin(), ranges.end());
    largest_first(split_parts);
    util::parallel_for(split_parts.size(), threads_, [&](size_t i) { sort_range(split_parts[i], buffers); });
  }

  static void largest_first(std::vector<Range>& ranges) {
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.size() > b.size(); });
  }

  // The sorting threads' scratch, kept from range to range of one sort and freed with it (the
  // threads of the pass's team outlive the sort). A range takes a free one for its time.
  class SortBuffers {
   public:
    // Small pages, as the sort's other arrays; a large one's pages go to the next large arrays.
    using Scratch = util::BigVector<SortKey>;
    std::unique_ptr<Scratch> take() {
      std::lock_guard lock(mutex_);
      if (free_.empty()) return std::make_unique<Scratch>(util::small_page_vector<SortKey>());
      std::unique_ptr<Scratch> scratch = std::move(free_.back());
      free_.pop_back();
      return scratch;
    }
    // A large range's scratch goes.
    void give_back(std::unique_ptr<Scratch> scratch) {
      if (scratch->capacity() > kChunkRows) return;
      std::lock_guard lock(mutex_);
      free_.push_back(std::move(scratch));
    }

   private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<Scratch>> free_;
  };

  // Sorts the keys of one range in place.
  void sort_range(Range range, SortBuffers& buffers) {
    std::unique_ptr<SortBuffers::Scratch> scratch = buffers.take();
    scratch->resize(range.size());
    // Every name of a range shares its first two bytes (its bucket's).
    radix_sort(keys_.begin() + range.begin, scratch->data(), range.size(), 2, 0);
    buffers.give_back(std::move(scratch));
  }

  // Byte d (0..15) of a key's first 16 bytes; 0 past the end of the name.
  static uint8_t key_byte(const SortKey& key, size_t d) {
    return uint8_t((d < 8 ? key.p0 >> (56 - 8 * d) : key.p1 >> (56 - 8 * (d - 8))) & 0xFF);
  }

  // The first of the 16 key bytes in which some of the keys differ; 16 when none does (names
  // alike in all 16 bytes, or ended before them: the zero padding is alike too).
  static size_t first_difference(const SortKey* keys, size_t n) {
    uint64_t differ0 = 0, differ1 = 0;
    for (size_t k = 1; k < n; ++k) {
      differ0 |= keys[k].p0 ^ keys[0].p0;
      differ1 |= keys[k].p1 ^ keys[0].p1;
    }
    if (differ0 != 0) return size_t(__builtin_clzll(differ0)) / 8;
    if (differ1 != 0) return 8 + size_t(__builtin_clzll(differ1)) / 8;
    return 16;
  }

  // Sorts keys whose names are alike in their first `from` bytes, and whose numbers hold the 16
  // bytes after those, alike in their first d: spread by byte d, then each part by the bytes
  // that follow. Names share many prefixes and far fewer whole names are distinct, so most
  // comparisons of a comparison sort would end deep in the names; a spread reads each key's
  // byte once per level, and a byte that all keys share is skipped with the ones after it that
  // they share too. Each spread goes from one array to the other (keys and scratch), so a key is
  // moved once per level; `in_keys` says in which of the two the sorted keys must end. Small
  // parts are compared by their numbers instead. Each spread keeps the order of its keys, so
  // keys alike in all 16 bytes are in position order, and go on by the bytes after them
  // (sort_ties).
  void radix_sort(SortKey* keys, SortKey* scratch, size_t n, size_t d, size_t from, bool in_keys = true) const {
    constexpr size_t kCompareBelow = 32;
    while (n >= kCompareBelow && d < 16) {
      // Most calls spread a hundred keys or so, mostly over a few dozen byte values (digits,
      // letters): the loops over the parts go from the lowest byte found to the highest.
      size_t at[257] = {};
      uint8_t lo = 0xFF, hi = 0;
      for (size_t k = 0; k < n; ++k) {
        const uint8_t byte = key_byte(keys[k], d);
        ++at[byte + 1];
        lo = std::min(lo, byte);
        hi = std::max(hi, byte);
      }
      if (lo == hi) {
        d = first_difference(keys, n);
        continue;
      }
      for (size_t b = lo; b <= hi; ++b) at[b + 1] += at[b];
      size_t next[256];
      std::copy(at + lo, at + hi + 1, next + lo);
      for (size_t k = 0; k < n; ++k) scratch[next[key_byte(keys[k], d)]++] = keys[k];
      // The parts now lie in scratch, which they are sorted in or moved out of.
      for (size_t b = lo; b <= hi; ++b) {
        const size_t part = at[b + 1] - at[b];
        // Names that end at byte d (`from + d` bytes long) are one name, in position order already.
        if (part >= 2 && b > 0) radix_sort(scratch + at[b], keys + at[b], part, d + 1, from, !in_keys);
        else if (in_keys) std::copy(scratch + at[b], scratch + at[b + 1], keys + at[b]);
      }
      return;
    }
    if (!in_keys) {
      std::copy(keys, keys + n, scratch);
      std::swap(keys, scratch);
    }
    if (d < 16) compare_sort(keys, n);
    sort_ties(keys, scratch, n, from);
  }

  // By the 16 bytes, then by position: keys alike in the bytes are then in position order.
  static void compare_sort(SortKey* keys, size_t n) {
    std::sort(keys, keys + n, [](const SortKey& a, const SortKey& b) {
      if (a.p0 != b.p0) return a.p0 < b.p0;
      if (a.p1 != b.p1) return a.p1 < b.p1;
      return a.pos < b.pos;
    });
  }

  // Sorts each run of keys alike in their 16 bytes (after `from` bytes alike), which lie in
  // position order, by the rest of their names. Names hold no NUL, so a name shorter than
  // `from + 16` bytes is alike in the 16 to itself alone: such a run holds one name, in position
  // order already. So does a run found to be one name, as most are (one name found in
  // many folders); the others are sorted by the 16 bytes that follow (sort_deeper).
  void sort_ties(SortKey* keys, SortKey* scratch, size_t n, size_t from) const {
    for (size_t begin = 0, end; begin < n; begin = end) {
      for (end = begin + 1; end < n && keys[end].p0 == keys[begin].p0 && keys[end].p1 == keys[begin].p1;) ++end;
      const size_t run = end - begin;
      if (run >= 2 && keys[begin].lower_len >= from + 16 && !one_name(keys + begin, run, from + 16))
        sort_deeper(keys + begin, scratch + begin, run, from + 16);
    }
  }

  // Whether keys whose names are alike in their first `from` bytes all stand for one name.
  bool one_name(const SortKey* keys, size_t n, size_t from) const {
    const uint32_t len = keys[0].lower_len;
    for (size_t k = 1; k < n; ++k)
      if (keys[k].lower_len != len) return false;
    if (len <= from) return true;
    const char* const first = row_lower(keys[0].pos).data() + from;
    return read_names(keys + 1, n - 1, [&](size_t, std::string_view lower) {
      return std::memcmp(lower.data() + from, first, len - from) == 0;
    });
  }

  // Sorts keys whose names are alike in their first `from` bytes, in position order, by the
  // bytes from there on: the keys of their next 16 bytes are made in scratch, sorted with keys
  // as their scratch, and their order is written back (the first 16 bytes are alike). Names
  // alike in more than kDeepest bytes, which few trees hold, are compared where they lie
  // instead: each window deeper is a few more frames of recursion on the sorting thread's stack.
  void sort_deeper(SortKey* keys, SortKey* scratch, size_t n, size_t from) const {
    constexpr size_t kDeepest = 64;
    if (from > kDeepest) return compare_names(keys, n, from);
    const uint64_t p0 = keys[0].p0, p1 = keys[0].p1;
    read_names(keys, n, [&](size_t k, std::string_view lower) {
      scratch[k] = SortKey::of(lower, keys[k].pos, from);
      return true;
    });
    radix_sort(scratch, keys, n, 0, from);
    for (size_t k = 0; k < n; ++k) keys[k] = SortKey{p0, p1, scratch[k].lower_len, scratch[k].pos};
  }

  // By the names from `from` on (the bytes before are alike), then by position.
  void compare_names(SortKey* keys, size_t n, size_t from) const {
    std::sort(keys, keys + n, [&](const SortKey& a, const SortKey& b) {
      const int c = row_lower(a.pos).substr(from).compare(row_lower(b.pos).substr(from));
      return c != 0 ? c < 0 : a.pos < b.pos;
    });
  }

  // Calls seen(k, name) with the lower-case name of each key in turn, until it answers false;
  // answers whether it never did. The names lie anywhere: each is fetched ahead (its row first,
  // in a lowered map), and read once.
  template <typename Seen>
  bool read_names(const SortKey* keys, size_t n, Seen&& seen) const {
    for (size_t k = 0; k < n; ++k) {
      if (lowered_ && k + 2 * kAhead < n) __builtin_prefetch(&index_.rows[keys[k + 2 * kAhead].pos]);
      if (k + kAhead < n) prefetch_packed(keys[k + kAhead].pos);
      if (!seen(k, row_lower(keys[k].pos))) return false;
    }
    return true;
  }

  // Spreads a large bucket (many names can share their first bytes, like "IMG_") once more, by
  // the 16 bits that follow the first bits in which its names differ, and a part still larger
  // than `large` again, so that no single sort holds up the others; names that differ in none
  // of their first 8 bytes stay one range. The parts to sort go to `to_sort`.
  void split(Range bucket, size_t large, std::vector<Range>& to_sort, SortBuffers& buffers) {
    SortKey* const keys = keys_.begin() + bucket.begin;
    uint64_t differ = 0;
    for (size_t k = 0; k < bucket.size(); ++k) differ |= keys[k].p0 ^ keys[0].p0;
    if (differ == 0) return to_sort.push_back(bucket);
    const int shift = std::max(0, 63 - __builtin_clzll(differ) - 15);
    auto part_of = [&](const SortKey& key) { return size_t(key.p0 >> shift) & (kBuckets - 1); };
    std::vector<Range> parts;
    {
      // Gone before a part is split again: a split's counts are a quarter of a megabyte.
      std::vector<uint32_t> at(kBuckets + 1, 0);
      for (size_t k = 0; k < bucket.size(); ++k) ++at[part_of(keys[k]) + 1];
      for (size_t p = 0; p < kBuckets; ++p) at[p + 1] += at[p];
      for (size_t p = 0; p < kBuckets; ++p)
        if (at[p + 1] - at[p] >= 2) parts.push_back({bucket.begin + at[p], bucket.begin + at[p + 1]});
      std::unique_ptr<SortBuffers::Scratch> parted = buffers.take();
      parted->resize(bucket.size());
      for (size_t k = 0; k < bucket.size(); ++k) (*parted)[at[part_of(keys[k])]++] = keys[k];
      std::copy(parted->begin(), parted->end(), keys);
      buffers.give_back(std::move(parted));
    }
    for (const Range& part : parts) {
      if (part.size() > large) split(part, large, to_sort, buffers);
      else to_sort.push_back(part);
    }
  }

  // Fills name_blob and name_offsets in key order; a name that is its own lower case is read
  // from the blob, the others move to the compact name arena. Each chunk of places writes its
  // share of both buffers where the sort found it starts (packed_at_) and points each row (in its
  // old place, or in a lowered map already in its new one) at its name. The lower-case arenas and
  // the names as walked are then dropped.
  void pack_names() {
    // Where the row that goes to place k lies now: still at order_[k], or already at k.
    auto row_of = [&](size_t k) { return order_.empty() ? k : size_t(order_[k]); };
    Rows& rows = index_.rows;
    names_allocated_.get();  // of the same sizes as packed_at_.back()
    util::parallel_for(chunks(), threads_, [&](size_t chunk) {
      size_t blob = packed_at_[chunk].blob, names = packed_at_[chunk].names;
      for (size_t k = chunk_begin(chunk); k < chunk_end(chunk); ++k) {
        if (k + kAhead < chunk_end(chunk)) prefetch_packed(row_of(k + kAhead));
        const size_t i = row_of(k);
        Entry& e = rows[i];
        const std::string_view lower = row_lower(i);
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
    util::RawBytes().swap(raw_names_);
  }

  // Puts the rows in key order in place, along the permutation's cycles, so that no second copy
  // of the rows exists (the finishing pass's peak of memory would be here otherwise).
  void gather_rows() {
    if (order_.empty()) return;  // the rows are in place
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

  // The link notes of live file rows go to the index (a damaged cache may note any frn).
  void keep_links() {
    for (const LinkedName& name : links_) {
      const Entry* e = index_.find(name.frn);
      if (e && !e->is_dir) index_.links.add(name.frn, name.file);
    }
    links_ = {};
  }

  VolumeIndex index_;
  FrnMap::Spread frn_spread_;          // of all rows
  std::vector<PackedBytes> packed_at_;  // chunk c of places starts at packed_at_[c]; the sums at the end
  std::unique_ptr<RowKeys> made_keys_;  // the keys made with the rows, if they were
  std::vector<LinkedName> links_;       // the raw map's link notes
  std::future<void> names_allocated_;  // name_blob, names and name_offsets have their sizes
  util::RawBytes raw_names_;
  bool lowered_ = false;  // raw_names_ holds the lower-case names too (see RawMap)
  std::vector<std::string> lower_arenas_;
  // bucket_at_[chunk * kBuckets + b]: the chunk's rows in bucket b, then where its next one goes.
  util::BigArray<uint32_t> bucket_at_;
  // Row i's lower-case name starts at lower_start_[i] in its chunk's arena, or, in a lowered
  // map, in raw_names_, where it is lower_len_[i] bytes long.
  util::BigArray<uint32_t> lower_start_;
  util::BigArray<uint16_t> lower_len_;
  util::BigVector<uint16_t> arena_len_;  // row i's name takes arena_len_[i] bytes of the name arena
  util::BigArray<SortKey> keys_;  // the sort's keys, while sort_rows runs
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
