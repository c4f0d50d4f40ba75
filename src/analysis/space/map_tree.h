// The working tree of one result map: every matched file and every folder on its chain of
// ancestors, with the matched bytes below each folder and the children leading to them.
//
// Built under the `indexes` lock (add_file, then finish), and self-contained afterwards: names,
// times and sizes are copied out of the index, so the reply is written from it after the lock is
// released. Nodes live in one table found by row number (an array over the index's rows) or, for
// the root and frns without a live row, through a small map; finish() lays every node's children
// out largest first in one array. A million matched files thus cost no allocation per node. A
// child is listed under its folder once, however many files pass through it.
//
// Each node looks up its folder once (`up`). When no matched file has more folders above it
// than a climb may visit - every real tree - the folder sizes are summed children-first, one
// step per node; otherwise every file climbs on its own, as the limit demands.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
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
    int64_t mtime_ms = 0;      // the row's own; 0 without a row
    uint32_t name_at = 0;      // see name(): the row's, the root path for 5, "" without a row
    uint32_t name_length = 0;
    bool is_file = false;
    bool linked = false;      // listed among its parent's children
    bool climbed = false;     // `up` is known
    uint32_t up = kNone;      // the node of its folder; kNone at the root or where the chain breaks
    uint32_t level = 0;       // folders above it along `up`
    uint32_t children_at = 0;  // after finish(): where its children begin (see children())
    uint32_t child_count = 0;
  };

  // files: how many will be added (room is made for them).
  MapTree(const mft::VolumeIndex& index, size_t files);

  // Adds a matched file (a live row); finish() finds its folders.
  void add_file(uint32_t row, uint64_t alloc);

  // Gives every matched file's bytes to at most max_climb folders above it, climbing through
  // frn_index and stopping at the root or at a frn the index does not hold; then orders every
  // node's children by size, largest first (equal sizes in no particular order). The index is
  // not read afterwards.
  void finish(unsigned max_climb);

  // The root's node (frn 5), or kNone when no file reached it.
  uint32_t root() const { return root_; }
  const Node& node(uint32_t id) const { return nodes_[id]; }
  std::string_view name(uint32_t id) const { return std::string_view(names_).substr(nodes_[id].name_at, nodes_[id].name_length); }
  // map_child_size: a file's size, else a folder's, else 0.
  uint64_t size(uint32_t id) const { return nodes_[id].is_file ? nodes_[id].file_size : nodes_[id].folder_size; }
  // After finish(): the children of a node, largest first.
  std::span<const uint32_t> children(uint32_t id) const {
    return std::span<const uint32_t>(ordered_).subspan(nodes_[id].children_at, nodes_[id].child_count);
  }

 private:
  uint32_t node_of_row(uint32_t row);
  uint32_t node_without_row(uint64_t frn);
  uint32_t new_node(uint64_t frn, std::string_view name, int64_t mtime_ms);
  // The node of a row's folder, through frn_index.
  uint32_t folder_of(uint32_t row);
  void find_folders();        // `up` of every node on a matched file's chain
  uint32_t assign_levels();   // `level` of every node; returns the highest of a file
  void sum_by_levels(uint32_t highest);
  void climb_each_file(unsigned max_climb);
  void order_children();

  const mft::VolumeIndex* index_;
  std::string root_path_;
  std::vector<uint32_t> by_row_;        // node of each row, kNone for none
  mft::U64Map<uint32_t> without_row_;  // nodes of the root and of frns without a live row
  std::vector<Node> nodes_;
  std::string names_;
  std::vector<uint32_t> ordered_;
  std::vector<uint32_t> files_;         // the matched files' nodes
  std::vector<uint32_t> row_of_node_;   // while adding: each node's row, kNone without one
  uint32_t root_ = kNone;
};

}  // namespace space
