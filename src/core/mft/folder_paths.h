// The full paths of many rows of one index, each folder climbed once.
//
// path_of_frn climbs a row's whole parent chain through the frn map, a cache miss or three for
// each folder on the way, a few dozen for a deep file. FolderPaths keeps each folder it climbed
// as a node (its name and the node of the folder above it), so that a climb stops at the first
// folder met before, and a path is joined from the nodes alone. `keep` climbs the folders of
// many rows at once, a level at a time side by side, so that the cache misses of one level's
// lookups overlap instead of each waiting for the one before. Rows of one folder one after
// another (a result in path order) reuse the folder's joined path.
//
// Every path it answers is path_of_frn's, byte for byte. A chain that breaks (a parent that no
// row has), loops, or holds more names than a path is built with whole (kMaxPathNames) is
// answered by path_of_frn itself, which marks or cuts it.
//
// It reads the index and holds views of its names: it must not outlive the caller's hold of the
// `indexes` lock, under which the index cannot change.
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

  // index.path_of_frn(frn).
  std::string path_of_frn(uint64_t frn);

  // Climbs from these folders (frns; repeats and the root are welcome) up to the folders met
  // before, for the path_of_frn calls to come.
  void keep(std::span<const uint64_t> folders);

 private:
  // A folder climbed: its name, and the node above it once known.
  struct Node {
    std::string_view name;
    uint32_t up;
  };
  static constexpr uint32_t kRootNode = UINT32_MAX;      // the folder above is the root
  static constexpr uint32_t kBrokenNode = UINT32_MAX - 1;  // not known, or the chain breaks there

  // The node of a folder (kRootNode for the root), or kBrokenNode when it was not climbed.
  uint32_t node_of(uint64_t frn) const;
  // The path of the folder of this node; false where its chain breaks, loops or holds more
  // than `room` names.
  bool join_folder(uint32_t node, size_t room, std::string& path) const;

  const VolumeIndex& index_;
  std::vector<Node> nodes_;
  U64Map<uint32_t> node_at_;  // folder frn -> node
  uint32_t last_folder_ = kBrokenNode;  // the folder of the last path answered, and its path
  std::string last_path_;
};

}  // namespace mft
