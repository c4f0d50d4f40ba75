#include "analysis/space/map_tree.h"

#include <algorithm>
#include <atomic>

#include "core/mft/tree_levels.h"

namespace space {

namespace {

// While the folders are found, by_row_ holds for a row that a climb has reached its mark: the
// high bit and what is above it (a row, kAboveRoot or kAboveBroken), so that numbering the
// folders needs no second lookup of their parents. kClaimed holds the place meanwhile. Rows and
// node numbers stay below the high bit: an index of 48-byte rows never holds 2^31 of them.
constexpr uint32_t kMarkBit = 0x8000'0000;
constexpr uint32_t kAboveRoot = 0x7fff'fffc;
constexpr uint32_t kAboveBroken = 0x7fff'fffb;
constexpr uint32_t kClaimed = MapTree::kNone - 1;
static_assert((kMarkBit | kAboveRoot) < kClaimed && kAboveBroken < kAboveRoot);

bool is_mark(uint32_t value) { return value != MapTree::kNone && value != kClaimed && (value & kMarkBit); }

template <typename T>
std::atomic_ref<T> shared(T& value) {
  return std::atomic_ref<T>(value);
}

}  // namespace

MapTree::MapTree(const mft::VolumeIndex& index, std::span<const std::pair<uint32_t, uint64_t>> files,
                 unsigned max_climb, unsigned threads)
    : index_(&index), threads_(threads) {
  claim_files(files);
  mark_folders();
  number_folders();
  fill_nodes(files);
  copy_names();
  if (sum_children_first() > max_climb) {
    climb_each_file(files.size(), max_climb);
    count_children();
  }
  order_children();
  by_row_ = {};
  row_of_node_ = {};
  above_ = {};
  index_ = nullptr;
}

uint32_t MapTree::above(uint32_t row) const {
  const uint64_t parent = index_->rows[row].parent;
  if (parent == mft::kRootFrn) return kAboveRoot;
  const uint32_t found = index_->frn_index.find(parent);
  return found == mft::FrnMap::kNone ? kAboveBroken : found;
}

// File i is node 1 + i; a row given twice belongs to its first file, the later ones stay empty.
void MapTree::claim_files(std::span<const std::pair<uint32_t, uint64_t>> files) {
  by_row_ = util::BigArray<uint32_t>(index_->rows.size());
  mft::for_slices(by_row_.size(), threads_, [&](size_t begin, size_t end) {
    std::fill(by_row_.begin() + begin, by_row_.begin() + end, kNone);
  });
  row_of_node_.assign(1 + files.size(), kNone);
  above_.assign(1 + files.size(), kAboveBroken);
  mft::for_slices(files.size(), threads_, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const uint32_t id = uint32_t(1 + i);
      std::atomic_ref<uint32_t> owner = shared(by_row_[files[i].first]);
      for (uint32_t seen = owner.load(std::memory_order_relaxed);
           id < seen && !owner.compare_exchange_weak(seen, id, std::memory_order_relaxed);) {
      }
    }
  });
  mft::for_slices(files.size(), threads_, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i)
      if (by_row_[files[i].first] == 1 + i) row_of_node_[1 + i] = files[i].first;
  });
}

// Each file climbs until it meets a row already claimed by a file or by another climb, so every
// folder row is climbed from once.
void MapTree::mark_folders() {
  mft::for_slices(row_of_node_.size(), threads_, [&](size_t begin, size_t end) {
    for (size_t id = begin; id < end; ++id) {
      if (row_of_node_[id] == kNone) continue;
      for (uint32_t row = above_[id] = above(row_of_node_[id]); row < kAboveBroken;) {
        uint32_t expected = kNone;
        std::atomic_ref<uint32_t> slot = shared(by_row_[row]);
        if (!slot.compare_exchange_strong(expected, kClaimed, std::memory_order_relaxed)) break;
        const uint32_t next = above(row);
        slot.store(kMarkBit | next, std::memory_order_relaxed);
        row = next;
      }
    }
  });
}

// The marked rows become nodes after the files, in row order: one pass counts, one numbers.
void MapTree::number_folders() {
  const size_t rows = by_row_.size();
  const size_t slices = (rows + mft::kSliceRows - 1) / mft::kSliceRows;
  std::vector<uint32_t> first(slices + 1, 0);
  mft::for_slices(rows, threads_, [&](size_t begin, size_t end) {
    first[begin / mft::kSliceRows + 1] = uint32_t(std::count_if(by_row_.begin() + begin, by_row_.begin() + end, is_mark));
  });
  first[0] = uint32_t(row_of_node_.size());
  for (size_t slice = 1; slice <= slices; ++slice) first[slice] += first[slice - 1];
  row_of_node_.resize(first[slices], kNone);
  above_.resize(first[slices]);
  mft::for_slices(rows, threads_, [&](size_t begin, size_t end) {
    uint32_t id = first[begin / mft::kSliceRows];
    for (size_t row = begin; row < end; ++row) {
      if (!is_mark(by_row_[row])) continue;
      above_[id] = by_row_[row] & ~kMarkBit;
      by_row_[row] = id;
      row_of_node_[id++] = uint32_t(row);
    }
  });
}

void MapTree::fill_nodes(std::span<const std::pair<uint32_t, uint64_t>> files) {
  nodes_ = util::BigArray<Node>(row_of_node_.size());
  mft::for_slices(nodes_.size(), threads_, [&](size_t begin, size_t end) {
    std::fill(nodes_.begin() + begin, nodes_.begin() + end, Node());
  });
  nodes_[kRoot].frn = mft::kRootFrn;
  nodes_[kRoot].name_length = uint32_t(index_->root.size());
  mft::for_slices(nodes_.size(), threads_, [&](size_t begin, size_t end) {
    for (size_t id = std::max<size_t>(begin, 1); id < end; ++id) {
      const uint32_t row = row_of_node_[id];
      if (row == kNone) continue;
      const mft::Entry& e = index_->rows[row];
      Node& node = nodes_[id];
      node.frn = e.frn;
      node.mtime_ms = e.mtime;
      node.name_length = uint32_t(index_->name(e).size());
      if (id <= files.size()) {
        node.is_file = true;
        node.file_size = files[id - 1].second;
      }
      node.up = above_[id] == kAboveRoot ? kRoot : above_[id] == kAboveBroken ? kNone : by_row_[above_[id]];
      node.linked = node.up != kNone;
      if (node.linked) shared(nodes_[node.up].child_count).fetch_add(1, std::memory_order_relaxed);
    }
  });
}

void MapTree::copy_names() {
  size_t at = 0;
  for (Node& node : nodes_) {
    node.name_at = uint32_t(at);
    at += node.name_length;
  }
  names_ = util::BigArray<char>(at);
  std::copy(index_->root.begin(), index_->root.end(), names_.begin());
  mft::for_slices(nodes_.size(), threads_, [&](size_t begin, size_t end) {
    for (size_t id = std::max<size_t>(begin, 1); id < end; ++id)
      if (row_of_node_[id] != kNone) index_->name(row_of_node_[id]).copy(names_.begin() + nodes_[id].name_at, nodes_[id].name_length);
  });
}

// A file gives its bytes to its folder (visit 1) and to the folders above it, at most max_climb;
// only the nodes that a climb passes are linked.
void MapTree::climb_each_file(size_t files, unsigned max_climb) {
  for (Node& node : nodes_) node.folder_size = 0, node.linked = false, node.child_count = 0;
  for (uint32_t file = 1; file <= files; ++file) {
    if (!nodes_[file].is_file) continue;  // a row given twice
    uint32_t current = file;
    for (unsigned visited = 1; visited <= max_climb && nodes_[current].up != kNone; ++visited) {
      const uint32_t folder = nodes_[current].up;
      nodes_[current].linked = true;
      nodes_[folder].folder_size += nodes_[file].file_size;
      current = folder;
    }
  }
}

void MapTree::count_children() {
  mft::for_slices(nodes_.size(), threads_, [&](size_t begin, size_t end) {
    for (size_t id = begin; id < end; ++id)
      if (nodes_[id].linked) shared(nodes_[nodes_[id].up].child_count).fetch_add(1, std::memory_order_relaxed);
  });
}

// From every leaf up: a node hands its bytes and its height (the most nodes below it) to its
// folder, and the child that hands in last (the folder's count of waiting children reaching 0)
// goes on with the folder, whose sum is then complete. A chain that never reaches the root (a
// loop in a damaged index) stops short and stays outside the tree. Returns the root's height:
// the most folders above any file on show.
uint32_t MapTree::sum_children_first() {
  struct Waiting {
    uint32_t children;
    uint32_t height;
  };
  util::BigArray<Waiting> waiting(nodes_.size());
  mft::for_slices(nodes_.size(), threads_, [&](size_t begin, size_t end) {
    for (size_t id = begin; id < end; ++id) waiting[id] = {nodes_[id].child_count, 0};
  });
  mft::for_slices(nodes_.size(), threads_, [&](size_t begin, size_t end) {
    for (size_t leaf = begin; leaf < end; ++leaf) {
      if (nodes_[leaf].child_count != 0) continue;
      uint32_t height = 0;
      for (uint32_t id = uint32_t(leaf); nodes_[id].up != kNone;) {
        const Node& node = nodes_[id];
        const uint64_t bytes = (node.is_file ? node.file_size : 0) + shared(nodes_[id].folder_size).load(std::memory_order_relaxed);
        shared(nodes_[node.up].folder_size).fetch_add(bytes, std::memory_order_relaxed);
        std::atomic_ref<uint32_t> above_height = shared(waiting[node.up].height);
        for (uint32_t seen = above_height.load(std::memory_order_relaxed);
             height + 1 > seen && !above_height.compare_exchange_weak(seen, height + 1, std::memory_order_relaxed);) {
        }
        if (shared(waiting[node.up].children).fetch_sub(1, std::memory_order_acq_rel) != 1) break;
        id = node.up;
        height = above_height.load(std::memory_order_relaxed);
      }
    }
  });
  return waiting[kRoot].height;
}

// Every linked node under its folder: the places are counted out, filled, then each folder's
// children sorted.
void MapTree::order_children() {
  uint32_t at = 0;
  std::vector<uint32_t> next(nodes_.size());
  for (size_t id = 0; id < nodes_.size(); ++id) {
    nodes_[id].children_at = next[id] = at;
    at += nodes_[id].child_count;
  }
  // (size, node) of each child, so that the sorts read no node.
  struct Placed {
    uint64_t size;
    uint32_t id;
  };
  util::BigArray<Placed> placed(at);  // every place is filled once
  mft::for_slices(nodes_.size(), threads_, [&](size_t begin, size_t end) {
    for (size_t id = begin; id < end; ++id)
      if (nodes_[id].linked)
        placed[shared(next[nodes_[id].up]).fetch_add(1, std::memory_order_relaxed)] = {size(uint32_t(id)), uint32_t(id)};
  });
  ordered_ = util::BigArray<uint32_t>(at);
  mft::for_slices(nodes_.size(), threads_, [&](size_t begin, size_t end) {
    for (size_t id = begin; id < end; ++id) {
      const auto first = placed.begin() + nodes_[id].children_at, last = first + nodes_[id].child_count;
      std::sort(first, last, [](const Placed& a, const Placed& b) { return a.size != b.size ? a.size > b.size : a.id < b.id; });
      for (auto child = first; child != last; ++child) ordered_[size_t(child - placed.begin())] = child->id;
    }
  });
}

}  // namespace space
