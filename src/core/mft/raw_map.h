// The rows that a walker gathered or a cache reader decoded, before the finishing pass.
//
// A raw map is a list of rows in no defined order, with their names in one byte arena (no string
// per row: walkers add millions of rows from many threads, each thread into its own map, and
// the maps are merged at the end). The rows are already `mft::Entry` values, so that `finalize`
// can sort them in place without a second copy.
//
// Names are kept in one of two ways, chosen when the map is made. As given: each name as it was
// added, lower-cased later by the finishing pass on its threads (as a cache reader's rows come,
// adopted whole). Lowered: each name is lower-cased as it is added, by the thread that adds it (the
// walkers, as they go, so that the finishing pass has nothing left to lower-case); the arena then
// holds the lower-case name, and only where the name differs from it, also the name itself:
// [lower-case name] where they are equal (Entry::name_in_blob set), else [length of the lower-case
// name, 2 bytes][lower-case name][name]. name_off points at the lower-case name either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/mft/entry.h"
#include "core/mft/hard_links.h"
#include "core/mft/row_keys.h"

namespace mft {

class RawMap {
 public:
  enum class Names { kAsGiven, kLowered };

  explicit RawMap(Names names = Names::kAsGiven) : lowered_(names == Names::kLowered) {}

  // Adds one row; name must be valid UTF-8 and non-empty. Returns false, adding nothing, when
  // the finished index could pass its limits: 2^32 - 1 rows, and a name blob (lower-case names,
  // which can be half as long again as the names, plus one NUL a row) addressed by 32 bits; a
  // lowered map counts its lower-case bytes instead, and its arena is addressed by 32 bits too.
  bool add(uint64_t frn, std::string_view name, uint64_t parent, uint64_t size, uint64_t alloc,
           int64_t mtime, bool is_dir);

  // Notes that the row frn (added or to be added) is a name of a file with more than one link.
  // The finishing pass keeps the notes of the frns that end up as live file rows.
  void add_link(LinkedName name) { links_.push_back(name); }
  const std::vector<LinkedName>& links() const { return links_; }

  // Moves every row and link note of other, which keeps its names the same way (or is empty),
  // into this map; merging many maps in turn costs time linear in their rows. Other is left empty, with the
  // room it had unless this map took its rows over. Returns false, moving nothing, past the
  // limits.
  bool merge(RawMap&& other);

  // Takes rows filled elsewhere (a cache reader decoding in parallel) as this map's content,
  // each row's name_off and name_len naming its name in `names`, the same as add() would have
  // made them in a map of names as given (which this map becomes). Returns false, taking
  // nothing, past the limits of add().
  bool adopt(Rows rows, util::RawBytes names);

  // Makes the sort key of every row added or merged from now on, and of the rows there are.
  // Only a lowered map makes keys; for others this does nothing. Where the memory for them runs
  // out, the keys are dropped (the finishing pass then makes them itself) and the rows kept.
  void make_sort_keys();
  // The keys made, or nullptr when none are.
  const RowKeys* sort_keys() const { return keys_.get(); }

  size_t size() const { return rows_.size(); }
  size_t name_bytes() const { return names_.size(); }
  bool empty() const { return rows_.empty(); }
  void reserve(size_t rows, size_t name_bytes);

  const Rows& rows() const { return rows_; }
  bool lowered() const { return lowered_; }
  // The name as given.
  std::string_view name(const Entry& e) const { return name_in(names_.data(), e, lowered_); }
  // The lower-case name; only in a lowered map.
  std::string_view lower_name(const Entry& e) const { return lower_name_in(names_.data(), e); }

 private:
  friend class Finisher;  // the finishing pass takes the rows and names over

  // The same, for rows whose names lie at `arena` (the finishing pass reads them after taking
  // the arena over).
  static std::string_view name_in(const char* arena, const Entry& e, bool lowered) {
    const std::string_view lower = lowered ? lower_name_in(arena, e) : std::string_view();
    return {arena + e.name_off + lower.size() * !e.name_in_blob, e.name_len};
  }
  static std::string_view lower_name_in(const char* arena, const Entry& e) {
    if (e.name_in_blob) return {arena + e.name_off, e.name_len};
    uint16_t len;
    std::memcpy(&len, arena + e.name_off - sizeof len, sizeof len);
    return {arena + e.name_off, len};
  }

  bool add_lowered(Entry& e, std::string_view name);
  // Makes the keys of the rows from position `from` on.
  void add_keys(size_t from);

  bool lowered_;
  size_t lower_bytes_ = 0;  // lower-case name bytes in the arena of a lowered map
  // Small pages: a walk's map grows by doubling as its rows come in, each growth first touching
  // fresh memory, and a huge page's first touch can wait long, at random, for the kernel or a
  // virtual machine's host to find 2 MiB; a small page's never does. A scanned index keeps the
  // rows' block, which costs the finishing pass's reordering a few milliseconds of
  // address-translation misses; the names' goes once they are packed. Rows and names that a
  // cache reader hands over keep their own pages (huge ones, see persist/format.cpp).
  Rows rows_ = util::small_page_vector<Entry>();
  // Bytes that sizing leaves unwritten, so that a cache reader's threads first touch the arena
  // they fill.
  util::RawBytes names_ = util::small_page_raw_bytes();
  std::string lower_;  // scratch of add in a lowered map
  std::unique_ptr<RowKeys> keys_;  // of every row, where make_sort_keys asked for them
  std::vector<LinkedName> links_;  // few: only rows of files with more than one link
};

}  // namespace mft
