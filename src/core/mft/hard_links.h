// The names of files with more than one hard link: which rows of an index are one file.
//
// A file written through one of its names changes at every name, but the system tells only of
// the name written, so whoever applies the change must find the other rows of that file. Rows
// keep no inode: most files have one link, and 16 bytes in every row for the few that have more
// would cost every index. So the identity (device and inode) of each file row whose link count
// is above 1 is kept here, beside the rows, in both directions: identity to frns, frn to identity.
//
// Invariants:
//  - an frn is under at most one identity, and listed under it once;
//  - each frn was the frn of a live file row when it was noted. The removal of a row takes its
//    frn out; frns are never reused, so an frn that no live row has names nothing, and readers
//    skip it;
//  - an identity is the one that the last look at the row's name showed (a listing of its folder,
//    the scan, a cache): the name may since have become another file's, so whoever acts on the
//    table looks at the name on disk first.
//
// Memory: two hash nodes per linked row (about 130 bytes served, bench/live/served_memory.mjs),
// nothing per row without links.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "base/file_key.h"

namespace mft {

// One row of a file with more than one link, as a walk or a cache hands it over.
struct LinkedName {
  uint64_t frn = 0;
  platform::FileKey file;
};

class HardLinks {
 public:
  // frn is a name of `file`, which has more than one link: noted under it (and taken from any
  // other identity).
  void add(uint64_t frn, platform::FileKey file);
  // frn is a name of `file`, which has `links` links: added when links > 1, taken out otherwise.
  void note(uint64_t frn, platform::FileKey file, uint64_t links);
  // Takes frn out, if it is here.
  void remove(uint64_t frn);

  // The frns noted under `file`, in the order they were noted; empty when none.
  std::span<const uint64_t> names_of(platform::FileKey file) const;
  // The identity frn is noted under, if any.
  std::optional<platform::FileKey> file_of(uint64_t frn) const;

  // The identities of device `from` go to device `to`; those of every other device are dropped,
  // their device numbers being no longer known to be theirs.
  void move_device(uint64_t from, uint64_t to);

  size_t size() const { return file_of_.size(); }
  bool empty() const { return file_of_.empty(); }
  // Every noted name, in no particular order.
  std::vector<LinkedName> all() const;

  size_t memory_bytes() const;

 private:
  std::unordered_map<platform::FileKey, std::vector<uint64_t>, platform::FileKeyHash> names_;
  std::unordered_map<uint64_t, platform::FileKey> file_of_;
};

}  // namespace mft
