// The working tree of one result map: every matched file and every folder on its chain of
// ancestors, with the matched bytes below each folder and the children leading to them.
//
// Built under the `indexes` lock by the constructor, and self-contained afterwards: names, times
// and sizes are copied out of the index, so the reply is written from it after the lock is
// released. Node 0 is the root (frn 5); the matched files follow in the order given, then the
// folders in row order. A chain that reaches a frn the index does not hold ends there, outside
// the tree. A child is listed under its folder once, however many files pass through it.
//
// A million matched files cost no allocation per node, and every step is a pass over the files,
// the rows or the nodes that runs on several threads: the files claim their rows in a row-indexed
// array, each climbs and marks folder rows until it meets a row already claimed (so every folder
// is climbed once), the marked rows are numbered in row order, and each node then finds its
// folder's node with one array read. When no matched file has more folders above it than a climb
// may visit - every real tree - the folder sizes summed children-first are the answer: the last
// child to hand its bytes to a folder carries the folder's sum on up, and the root learns the
// tallest chain below it. Otherwise every file climbs on its own, as the limit demands. Children are ordered largest first; equal sizes by node number, so
// the tree does not depend on the number of threads.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/mft/volume_index.h"
#include "core/util/big_array.h"

namespace space {

class MapTree {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  struct Node {
    uint64_t frn = 0;
    uint64_t file_size = 0;    // a matched file's alloc
    uint64_t folder_size = 0;  // matched bytes below a folder
    int64_t mtime_ms = 0;      // the row's own; 0 for the root
    uint32_t name_at = 0;      // see name(): the row's, the root path for 5
    uint32_t name_length = 0;
    uint32_t up = kNone;       // the node of its folder; kNone at the root or where the chain breaks
    uint32_t children_at = 0;  // where its children begin (see children())
    uint32_t child_count = 0;
    bool is_file = false;
    bool linked = false;  // listed among its parent's children
  };

  // The tree of these matched files, (live row, alloc) each, built on up to `threads` threads.
  // A file reaches at most max_climb folders above it; a row given twice is one file.
  MapTree(const mft::VolumeIndex& index, std::span<const std::pair<uint32_t, uint64_t>> files, unsigned max_climb,
          unsigned threads);

  // The root's node (frn 5), or kNone when no file reached it.
  uint32_t root() const { return nodes_[kRoot].child_count ? kRoot : kNone; }
  const Node& node(uint32_t id) const { return nodes_[id]; }
  std::string_view name(uint32_t id) const { return {names_.begin() + nodes_[id].name_at, nodes_[id].name_length}; }
  // map_child_size: a file's size, else a folder's, else 0.
  uint64_t size(uint32_t id) const { return nodes_[id].is_file ? nodes_[id].file_size : nodes_[id].folder_size; }
  // The children of a node, largest first.
  std::span<const uint32_t> children(uint32_t id) const {
    return {ordered_.begin() + nodes_[id].children_at, nodes_[id].child_count};
  }

 private:
  static constexpr uint32_t kRoot = 0;

  // The building steps, in this order; each reads what the ones before it wrote.
  void claim_files(std::span<const std::pair<uint32_t, uint64_t>> files);
  void mark_folders();
  void number_folders();
  void fill_nodes(std::span<const std::pair<uint32_t, uint64_t>> files);
  void copy_names();
  void climb_each_file(size_t files, unsigned max_climb);
  void count_children();
  uint32_t sum_children_first();
  void order_children();

  // The row of the folder above a row, or a mark for the root or a parent not in the index.
  uint32_t above(uint32_t row) const;

  const mft::VolumeIndex* index_;
  unsigned threads_;
  util::BigArray<uint32_t> by_row_;  // while building: the node of each row, kNone for none
  std::vector<uint32_t> row_of_node_;  // while building; kNone for the root and for a file given twice
  std::vector<uint32_t> above_;        // while building: the row above each node's row, or a mark
  // Large arrays, first touched by the threads that fill them.
  util::BigArray<Node> nodes_;
  util::BigArray<char> names_;
  util::BigArray<uint32_t> ordered_;
};

}  // namespace space
