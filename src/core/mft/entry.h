// One row of an index.
//
// A row is 48 bytes: the numbers, a reference to the name, and five one-bit flags. The name is
// not held by the row: it lives in the index's byte arenas (see VolumeIndex::name), so an index
// of millions of rows makes no heap allocation per row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/util/huge_page_allocator.h"

namespace mft {

// File number of the root folder of every index. It is never a row.
constexpr uint64_t kRootFrn = 5;
// The first number a scan hands out; 0..4 and 6..99 are never given to a row by a scan.
constexpr uint64_t kFirstScanFrn = 100;
// Parent climbs stop after this many folders, so a parent chain that loops cannot hang a pass.
constexpr unsigned kMaxClimb = 129;

struct Entry {
  uint64_t frn = 0;
  uint64_t parent = kRootFrn;
  uint64_t size = 0;    // logical bytes; 0 for folders
  uint64_t alloc = 0;   // allocated bytes on disk; 0 for folders; every total uses this
  int64_t mtime = 0;    // ms since 1970-01-01 UTC; 0 when unknown; negative before 1970
  uint32_t name_off = 0;
  uint16_t name_len = 0;
  bool is_dir : 1 = false;
  bool deleted : 1 = false;   // tombstone: removed or replaced by a live change
  bool system : 1 = false;    // hidden from searches unless system entries are asked for
  bool excluded : 1 = false;  // is, or lies inside, a folder of the user's excludes
  // The name is its own lower case, so it is read from the name blob and not stored twice;
  // name_off is then an offset into the blob, else into the index's name arena.
  bool name_in_blob : 1 = false;
};

static_assert(sizeof(Entry) == 48, "rows are kept small: an index holds millions of them");

using Rows = util::BigVector<Entry>;

// A row with these numbers; its name and flags are the caller's.
inline Entry make_entry(uint64_t frn, uint64_t parent, uint64_t size, uint64_t alloc, int64_t mtime, bool is_dir) {
  Entry e;
  e.frn = frn;
  e.parent = parent;
  e.size = size;
  e.alloc = alloc;
  e.mtime = mtime;
  e.is_dir = is_dir;
  return e;
}

}  // namespace mft
