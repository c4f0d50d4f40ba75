// The working tree of one result map: every matched file and every folder on its chain of
// ancestors, with the matched bytes below each folder and the children leading to them.
//
// Nodes are kept in one table reached through a flat frn map, and children as linked lists of
// node numbers, so a million matched files cost no allocation per node. A child is linked to its
// parent once, however many files pass through it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/mft/u64_map.h"
#include "core/mft/volume_index.h"

namespace space {

class MapTree {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  struct Node {
    uint64_t frn = 0;
    uint64_t file_size = 0;    // a matched file's alloc
    uint64_t folder_size = 0;  // matched bytes below a folder
    bool is_file = false;
    bool linked = false;  // listed among its parent's children
    uint32_t first_child = kNone;
    uint32_t next_sibling = kNone;
  };

  explicit MapTree(const mft::VolumeIndex& index) : index_(index) {}

  // Adds a matched file and climbs at most max_climb folders above it.
  void add_file(uint64_t frn, uint64_t alloc, unsigned max_climb);

  // The node of frn, or kNone.
  uint32_t find(uint64_t frn) const;
  const Node& node(uint32_t id) const { return nodes_[id]; }
  // map_child_size: a file's size, else a folder's, else 0.
  uint64_t child_size(uint32_t id) const { return nodes_[id].is_file ? nodes_[id].file_size : nodes_[id].folder_size; }
  // The children of a node.
  std::vector<uint32_t> children(uint32_t id) const;

 private:
  uint32_t node_of(uint64_t frn);

  const mft::VolumeIndex& index_;
  mft::U64Map<uint32_t> ids_;
  std::vector<Node> nodes_;
};

}  // namespace space
