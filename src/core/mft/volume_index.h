// The in-memory index of one indexed root.
//
// One row per file and folder below the root; the root itself (frn 5) is not a row. Paths are
// not stored: they are rebuilt from the parent chain. Invariants that every change keeps:
//  1. rows and name_offsets have one entry per row; name_blob holds every row's lower-case name
//     followed by NUL, in row order, tombstones included.
//  2. Row numbers never change: after the finishing pass rows are only appended; a removed or
//     replaced row stays in place with `deleted` set.
//  3. frn_index maps the frn of every live row, and only those, to its row.
//  4. Right after the finishing pass rows are in ascending byte order of their lower-case names;
//     rows appended later follow in arrival order.
//  5. files + dirs is the number of live rows; total_bytes sums alloc of the live files.
//  6. dir_sizes maps a folder's frn (5 for the root) to the summed alloc of the live files below
//     it; it may hold stale keys or zeros, and a folder without allocated files may be absent.
//  7. links holds the identity of each file row last seen with more than one link (hard_links.h);
//     a row that a live edit removes leaves it.
//
// The index has no lock of its own: the application holds its `indexes` lock around every use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/path/exact_first.h"
#include "core/mft/entry.h"
#include "core/mft/frn_map.h"
#include "core/mft/hard_links.h"
#include "core/mft/u64_map.h"

namespace mft {

// Where an index came from. A restored index keeps the label its cache file carries.
inline constexpr std::string_view kMethodWalk = "WALK";
inline constexpr std::string_view kMethodMft = "MFT";
inline constexpr std::string_view kMethodUsn = "USN";

// The most names a path is built with whole, and the bits of a frn that path_of_frn reads.
inline constexpr size_t kMaxPathNames = 128;
inline constexpr uint64_t kPathFrnBits = (uint64_t{1} << 48) - 1;

struct VolumeIndex {
  std::string root;  // as normalize_root left it: no trailing separator except for "/"
  Rows rows;
  FrnMap frn_index;
  util::BigBytes name_blob;
  util::BigVector<uint32_t> name_offsets;
  util::BigBytes names;  // names as on disk that differ from their lower case (see Entry::name_in_blob)
  U64Map<uint64_t> dir_sizes;
  HardLinks links;
  // The device the root was on when its rows were read (0 when not known). Device numbers are
  // handed out as file systems are mounted, so a restored index takes the links' identities over
  // to the root's device of the day (persist.h).
  uint64_t root_device = 0;
  uint64_t files = 0;
  uint64_t dirs = 0;
  uint64_t total_bytes = 0;
  std::string method{kMethodWalk};
  uint64_t elapsed_ms = 0;
  uint64_t position = 0;  // newest file-system event id applied
  std::optional<std::pair<uint64_t, uint64_t>> journal;  // (history identity hash, event id)
  bool restored = false;
  // Which state of its rows the index is in: a number drawn from one process-wide sequence
  // whenever a row, its flags or the index as a whole changes (note_change). Two states of any
  // indexes never share a number, so caches of derived lists key on it; 0 until the first change.
  uint64_t change_stamp = 0;

  // The name as on disk.
  std::string_view name(const Entry& e) const {
    const util::BigBytes& arena = e.name_in_blob ? name_blob : names;
    return {arena.data() + e.name_off, e.name_len};
  }
  std::string_view name(uint32_t row) const { return name(rows[row]); }

  // The lower-case name of a row, without its NUL.
  std::string_view lower_name(uint32_t row) const;

  // The row with this frn, or nullptr when no live row has it.
  const Entry* find(uint64_t frn) const {
    uint32_t row = frn_index.find(frn);
    return row == FrnMap::kNone ? nullptr : &rows[row];
  }

  // The full path of a frn (low 48 bits): the root for 5; "<orphan>" where the chain breaks.
  // A chain longer than 128 names cannot be built whole: its path is platform::kCutPathMark and
  // the 128 innermost names, without the root, so that it never passes for a path that exists
  // (the root followed by those names may name another file). Never fails.
  std::string path_of_frn(uint64_t frn) const;
  std::string full_path(uint32_t row) const { return path_of_frn(rows[row].frn); }
  // path_of_frn(frn).size() when it is at most cap, else some number above cap (never SIZE_MAX
  // unless cap is), counted along the parent chain without building the path; the walk up the
  // chain stops as soon as the names met add up to more than cap.
  size_t path_length_of_frn(uint64_t frn, size_t cap = SIZE_MAX) const;
  size_t full_path_length(uint32_t row, size_t cap = SIZE_MAX) const { return path_length_of_frn(rows[row].frn, cap); }

  // What resolve() found: the frn, and whether the root and every name on the way matched byte
  // for byte.
  struct Resolved {
    uint64_t frn = 0;
    paths::Match how = paths::Match::kNone;
  };
  // The frn a full path names (5 for the root), exact bytes first: a folded match of the root or
  // of any name only where the whole path matches nothing exactly, and no answer where folded
  // matches tie (path_lookup.h, which also looks up many paths in one pass).
  std::optional<Resolved> resolve(std::string_view path, bool dirs_only = false) const;

  // Appends a row with this name (valid UTF-8) at the end, keeping invariant 1: its lower-case
  // name goes to the blob, and the name itself to the arena unless it equals its lower case.
  // Flags, counters, frn_index and aggregates are the caller's. Returns the new row number.
  uint32_t append_row(Entry e, std::string_view name);

  // Live edits (row_edits.cpp). None re-sorts or moves rows; each keeps frn_index, the blob,
  // the counters and dir_sizes in step, counters and aggregates stopping at 0.

  // Appends a row with flags inherited from its parent (and the live exclude rule for a new
  // folder) and maps its frn to it. Counters and aggregates are left alone.
  void append_entry(uint64_t frn, uint64_t parent, std::string_view name, bool is_dir, uint64_t size,
                    uint64_t alloc, int64_t mtime);
  // Adds or replaces the row of frn; false when the live row already has this parent, name and
  // sizes (the time and kind take no part in the test).
  bool apply_upsert(uint64_t frn, uint64_t parent, std::string_view name, bool is_dir, uint64_t size,
                    uint64_t alloc, int64_t mtime);
  // Gives the live file row of frn these sizes and, unless it is 0, this time, in place; false
  // when there is no such row or it has them already.
  bool apply_file_values(uint64_t frn, uint64_t size, uint64_t alloc, int64_t mtime);
  // Tombstones the live row of frn, if any, and takes it out of `links`. Rows below a deleted
  // folder are the caller's.
  void apply_delete(uint64_t frn);
  // Adds delta to the aggregate of folder and of up to 128 folders above it.
  void bump_ancestors(uint64_t folder, int64_t delta);

  // Gives the index a new change_stamp. Every edit of rows (the live edits below call it
  // themselves), a re-flag and an installation call it.
  void note_change();

  // Bytes held by the index's containers, for memory accounting.
  size_t memory_bytes() const;
};

}  // namespace mft
