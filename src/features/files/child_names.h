// Some live rows of one index by (parent frn, name), for walking the paths of removed files.
//
// Names are matched in Unicode lower case, and the exact name wins: Linux names are
// case-sensitive, so "Report.txt" and "report.txt" can be two files of one folder, and the
// lower-case match alone would pick one of them blindly. When no child has the exact name, the
// lower-case match decides; of several such children the later row is taken.
//
// Only the rows a walk can pass through are kept (walk_rows.h): a map of every row of a large
// index would cost hundreds of megabytes while the index lock is held. The map keeps views into
// the index's name arenas: it is valid only until the index changes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/mft/volume_index.h"

namespace files {

class ChildNames {
 public:
  // The given live rows, in ascending row order.
  ChildNames(const mft::VolumeIndex& index, std::span<const uint32_t> rows);

  struct Child {
    uint64_t frn = 0;
    bool exact = false;  // its name is `name` byte for byte, not only in lower case
  };

  // The kept child of `parent` called `name`.
  std::optional<Child> find(uint64_t parent, std::string_view name) const;

 private:
  using Key = std::pair<uint64_t, std::string_view>;  // (parent frn, lower-case name)
  struct KeyHash {
    size_t operator()(const Key& key) const {
      return std::hash<std::string_view>()(key.second) ^ (std::hash<uint64_t>()(key.first) * 0x9e3779b97f4a7c15ULL);
    }
  };

  const mft::VolumeIndex& index_;
  std::unordered_map<Key, uint32_t, KeyHash> folded_;       // the later row of each key
  std::unordered_multimap<Key, uint32_t, KeyHash> shared_;  // every row of a key held by several
};

}  // namespace files
