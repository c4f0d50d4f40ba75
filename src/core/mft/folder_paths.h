// The full paths of many rows of one index, each folder climbed and joined once.
//
// path_of_frn climbs a row's whole parent chain through the frn map, a cache miss or three for
// each folder on the way, a few dozen for a deep file. FolderPaths keeps each folder it climbed
// as a node (its name and the node of the folder above it), so that a climb stops at the first
// folder met before, and keeps each folder's joined path once a row below it asked for it, so
// that a row's path is its folder's path and its name: two reads, whatever the depth. `keep`
// climbs the folders of many rows at once, a level at a time side by side, so that the cache
// misses of one level's lookups overlap instead of each waiting for the one before.
//
// Every path it answers is path_of_frn's, byte for byte. A chain that breaks (a parent that no
// row has), loops, or holds more names than a path is built with whole (kMaxPathNames) is
// answered by path_of_frn itself, which marks or cuts it.
//
// It reads the index and holds views of its names, so it answers only for the state of the index
// it was made in: `serves` tells whether the index is still in that state (the same index, the
// same change stamp, which every edit raises), and it is used only under a hold of the `indexes`
// lock in which that is true. Kept beyond that hold, it is touched again only after `serves`
// said yes under a later one; its destruction reads nothing of the index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/mft/u64_map.h"
#include "core/mft/volume_index.h"

namespace mft {

class FolderPaths {
 public:
  explicit FolderPaths(const VolumeIndex& index);

  // Whether the paths are those of this index as it stands (see above).
  bool serves(const VolumeIndex& index) const { return index_ == &index && stamp_ == index.change_stamp; }
  uint64_t stamp() const { return stamp_; }
  const VolumeIndex* index() const { return index_; }
  // Bytes held for the folders kept.
  size_t memory_bytes() const;

  // index.path_of_frn(frn).
  std::string path_of_frn(uint64_t frn);
  // The path of this live row of the index (path_of_frn of its frn, without looking it up).
  std::string path_of(const Entry& row);

  // Climbs from these folders (frns; repeats and the root are welcome) up to the folders met
  // before, for the path_of_frn calls to come.
  void keep(std::span<const uint64_t> folders);

 private:
  // A folder climbed: its name, the node above it once known, and once joined its path (in
  // joined_) and how many names it holds.
  struct Node {
    std::string_view name;
    uint32_t up;
    uint32_t names = 0;
    size_t path_at = 0;
    uint32_t path_size = kUnjoined;
    bool joined() const { return path_size != kUnjoined; }
  };
  static constexpr uint32_t kRootNode = UINT32_MAX;      // the folder above is the root
  static constexpr uint32_t kBrokenNode = UINT32_MAX - 1;  // not known, or the chain breaks there
  static constexpr uint32_t kUnjoined = UINT32_MAX;

  // The node of a folder (kRootNode for the root), or kBrokenNode when it was not climbed.
  uint32_t node_of(uint64_t frn) const;
  // Joins the path of this node's folder, and of the folders between it and the first one joined
  // before; false where its chain breaks, loops or holds more names than a folder above a row
  // may (kMaxPathNames - 1).
  bool join_folder(uint32_t node);

  const VolumeIndex* index_;
  uint64_t stamp_;
  std::vector<Node> nodes_;
  U64Map<uint32_t> node_at_;  // folder frn -> node
  std::string joined_;        // the joined folder paths, one after another
};

}  // namespace mft
