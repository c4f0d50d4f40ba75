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
// may visit, and no file is named as the folder of another row - every sound tree - the folder
// sizes summed children-first are the answer: each folder sums the files among its children, the
// last child folder to hand its bytes to a folder carries that folder's sum on up, and the root
// learns the tallest chain below it. Otherwise every
// file climbs on its own, as the limit demands. Children are ordered largest first; equal sizes
// by node number, so the tree does not depend on the number of threads.
//
// Each field of the nodes is an array of its own: every pass reads only the fields it needs, so a
// pass over a million nodes moves a few megabytes and not a whole record per node. The names are
// kept per slice of nodes, each slice's copied by the thread that fills its nodes.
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

  // The tree of these matched files, (live row, alloc) each, built on up to `threads` threads.
  // A file reaches at most max_climb folders above it; a row given twice is one file.
  MapTree(const mft::VolumeIndex& index, std::span<const std::pair<uint32_t, uint64_t>> files, unsigned max_climb,
          unsigned threads);

  // The root's node (frn 5), or kNone when no file reached it.
  uint32_t root() const { return children_at_[kRoot + 1] != children_at_[kRoot] ? kRoot : kNone; }
  uint64_t frn(uint32_t id) const { return frn_[id]; }
  // The row's own modification time; 0 for the root.
  int64_t mtime_ms(uint32_t id) const { return mtime_[id]; }
  bool is_file(uint32_t id) const { return id != kRoot && id <= files_; }
  // The row's name; the root path for the root.
  std::string_view name(uint32_t id) const;
  // map_child_size: a file's size, else a folder's, else 0.
  uint64_t size(uint32_t id) const { return size_[id]; }
  // Starts fetching what the readers above read of a node into the processor's cache: the
  // nodes of a folder lie anywhere in the arrays, so a walk in child order fetches a few ahead.
  void prefetch(uint32_t id) const {
    for (const void* field : {static_cast<const void*>(&frn_[id]), static_cast<const void*>(&mtime_[id]),
                              static_cast<const void*>(&size_[id]), static_cast<const void*>(&name_at_[id]),
                              static_cast<const void*>(&children_at_[id])})
      __builtin_prefetch(field);
  }
  // How many nodes lie below a node, as a measure of the work of writing its subtree: exact where
  // the folder sizes were summed children-first, else (every file climbing on its own) the files
  // whose climbs passed it.
  uint32_t nodes_below(uint32_t id) const { return nodes_below_[id]; }
  // The children of a folder, largest first; none for a file.
  std::span<const uint32_t> children(uint32_t id) const { return is_file(id) ? std::span<const uint32_t>() : below(id); }

 private:
  static constexpr uint32_t kRoot = 0;

  // Per folder while summing: the folders among its children still to hand in their bytes,
  // and the most folders below it.
  struct Waiting {
    uint32_t children;
    uint32_t height;
  };
  // The root's, then the folders' in node order.
  Waiting& waiting(uint32_t folder) { return waiting_[folder == kRoot ? 0 : folder - files_]; }

  // The building steps, in this order; each reads what the ones before it wrote.
  void claim_files(std::span<const std::pair<uint32_t, uint64_t>> files);
  void mark_folders();
  void number_folders();
  void fill_nodes(std::span<const std::pair<uint32_t, uint64_t>> files);
  bool link_children();
  uint32_t sum_children_first();
  void climb_each_file(unsigned max_climb);
  void order_children(bool files_only_ordered);

  // The nodes linked under a node. A file has some only where the index names a file as the
  // folder of another row: its bytes count in the folders above, but it shows as a file.
  std::span<const uint32_t> below(uint32_t id) const {
    return {ordered_.begin() + children_at_[id], children_at_[id + 1] - children_at_[id]};
  }

  // The same, to be ordered.
  std::span<uint32_t> run_of(uint32_t id) { return {ordered_.begin() + children_at_[id], ordered_.begin() + children_at_[id + 1]}; }

  // The row of the folder above a row, or a mark for the root or a parent not in the index.
  uint32_t above(uint32_t row) const;

  const mft::VolumeIndex* index_;
  unsigned threads_;
  size_t files_ = 0;  // nodes 1 .. files_ are the matched files
  std::string root_path_;
  // While building.
  util::BigArray<uint32_t> by_row_;    // the node of each row, kNone for none
  std::vector<uint32_t> row_of_node_;  // kNone for the root and for a file given twice
  std::vector<uint32_t> above_;        // the row above each node's row, or a mark
  util::BigArray<uint32_t> up_;        // the node of its folder; kNone at the root or where the chain breaks
  util::BigArray<Waiting> waiting_;
  // The tree, one entry per node, first touched by the threads that fill them.
  util::BigArray<uint64_t> frn_;
  util::BigArray<int64_t> mtime_;
  util::BigArray<uint64_t> size_;
  util::BigArray<uint32_t> nodes_below_;
  util::BigArray<uint32_t> name_at_;  // where the name begins in its slice's names; it ends where the next begins
  std::vector<std::string> names_;    // per slice of nodes
  util::BigArray<uint32_t> children_at_;  // one more than the nodes: node i's children are [at[i], at[i + 1])
  util::BigArray<uint32_t> ordered_;
};

}  // namespace space
