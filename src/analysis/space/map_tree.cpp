/*
 * Builds the size tree of matched files in stages. add_file creates file nodes from index rows.
 * finish then links each node to its folder's node, gives every node a level, adds the bytes
 * upward either level by level or per file, and lays the children out largest first. Nodes are
 * made on demand, one per row through by_row_ or one per rowless frn through without_row_, and
 * their names are appended to one shared string. After finish the row tables and the index pointer
 * are dropped; only the nodes, names, ordered children and root remain.
 */
#include "analysis/space/map_tree.h"

#include <algorithm>

#include "core/mft/tree_levels.h"
#include "core/util/parallel_for.h"

namespace space {

MapTree::MapTree(const mft::VolumeIndex& index, size_t files)
    : index_(&index), root_path_(index.root), by_row_(index.rows.size(), kNone) {
  // Room for the files plus a quarter more for their folders; going past it only costs a
  // reallocation.
  nodes_.reserve(files + files / 4);
  row_of_node_.reserve(files + files / 4);
}

uint32_t MapTree::new_node(uint64_t frn, std::string_view name, int64_t mtime_ms) {
  Node node;
  node.frn = frn;
  node.mtime_ms = mtime_ms;
  node.name_at = uint32_t(names_.size());
  node.name_length = uint32_t(name.size());
  names_.append(name);
  nodes_.push_back(node);
  row_of_node_.push_back(kNone);
  return uint32_t(nodes_.size() - 1);
}

uint32_t MapTree::node_of_row(uint32_t row) {
  uint32_t& id = by_row_[row];
  if (id == kNone) {
    const mft::Entry& e = index_->rows[row];
    id = new_node(e.frn, index_->name(e), e.mtime);
    row_of_node_[id] = row;
  }
  return id;
}

uint32_t MapTree::node_without_row(uint64_t frn) {
  bool inserted = false;
  uint32_t& slot = without_row_.get_or_insert(frn, &inserted);
  if (inserted) {
    const bool is_root = frn == mft::kRootFrn;
    // Only the root gets a name here, the location's root path; other rowless frns stay nameless
    // with mtime 0.
    slot = new_node(frn, is_root ? std::string_view(root_path_) : std::string_view(), 0);
    if (is_root) root_ = slot;
  }
  return slot;
}

uint32_t MapTree::folder_of(uint32_t row) {
  const uint64_t parent_frn = index_->rows[row].parent;
  // The root frn is never looked up in frn_index, so it always becomes the rowless root node.
  const uint32_t folder_row = parent_frn == mft::kRootFrn ? mft::FrnMap::kNone : index_->frn_index.find(parent_frn);
  return folder_row == mft::FrnMap::kNone ? node_without_row(parent_frn) : node_of_row(folder_row);
}

void MapTree::add_file(uint32_t row, uint64_t alloc) {
  const uint32_t file = node_of_row(row);
  // A row added twice is listed only once, and its size becomes the last alloc given.
  if (!nodes_[file].is_file) files_.push_back(file);
  nodes_[file].is_file = true;
  nodes_[file].file_size = alloc;
}

// The files' folders are looked up on several threads first (reads only); the climbs then stop
// where an earlier climb has been: above that node every folder is known.
void MapTree::find_folders() {
  const size_t n = files_.size();
  std::vector<uint32_t> folder_rows(n);
  util::parallel_for((n + mft::kSliceRows - 1) / mft::kSliceRows, mft::pass_threads(n), [&](size_t slice) {
    for (size_t i = slice * mft::kSliceRows; i < std::min(n, (slice + 1) * mft::kSliceRows); ++i) {
      const uint64_t parent_frn = index_->rows[row_of_node_[files_[i]]].parent;
      folder_rows[i] = parent_frn == mft::kRootFrn ? mft::FrnMap::kNone : index_->frn_index.find(parent_frn);
    }
  });
  for (size_t i = 0; i < n; ++i) {
    Node& file = nodes_[files_[i]];
    if (file.climbed) continue;
    file.climbed = true;
    const uint32_t folder = folder_rows[i] == mft::FrnMap::kNone
                                ? node_without_row(index_->rows[row_of_node_[files_[i]]].parent)
                                : node_of_row(folder_rows[i]);
    nodes_[files_[i]].up = folder;
    // Stops at a node that has already climbed, because an earlier file has set its chain upward.
    for (uint32_t current = folder; !nodes_[current].climbed;) {
      nodes_[current].climbed = true;
      const uint32_t row = row_of_node_[current];
      if (row == kNone) break;  // the root, or a frn the index does not hold
      const uint32_t above = folder_of(row);
      nodes_[current].up = above;
      current = above;
    }
  }
}

// A chain that loops (a damaged index) gets levels beyond any climb, so the files climb on their own.
uint32_t MapTree::assign_levels() {
  enum : uint8_t { kUnknown, kOnChain, kKnown };
  constexpr uint32_t kLooped = UINT32_MAX / 2;
  std::vector<uint8_t> state(nodes_.size(), kUnknown);
  std::vector<uint32_t> chain;
  for (uint32_t id = 0; id < nodes_.size(); ++id) {
    uint32_t top = id;
    for (; state[top] == kUnknown && nodes_[top].up != kNone; top = nodes_[top].up) {
      state[top] = kOnChain;
      chain.push_back(top);
    }
    // A chain that ran back into itself starts at kLooped, so its files' levels exceed any climb
    // limit. Otherwise counting resumes from a known level, or from 0 at a top. For root, folder
    // and file the levels come out 0, 1 and 2.
    uint32_t level = state[top] == kKnown ? nodes_[top].level : state[top] == kOnChain ? kLooped : 0;
    if (state[top] == kUnknown) {
      state[top] = kKnown;
      nodes_[top].level = 0;
    }
    while (!chain.empty()) {
      nodes_[chain.back()].level = ++level;
      state[chain.back()] = kKnown;
      chain.pop_back();
    }
  }
  uint32_t highest = 0;
  for (const uint32_t file : files_) highest = std::max(highest, nodes_[file].level);
  return highest;
}

// Deepest level first, so a node has all of its bytes before it passes them up.
void MapTree::sum_by_levels(uint32_t highest) {
  // A counting sort by level. For levels 0, 1, 1, 2 the counts [0,1,2,1] become the starts
  // [0,1,3,4]. Walking by_level from the back then visits level 2 first, then level 1, then 0.
  // Every node was made on some file's chain, so no level exceeds highest.
  std::vector<uint32_t> starts(highest + 2, 0);
  for (const Node& node : nodes_) ++starts[node.level + 1];
  for (size_t level = 1; level < starts.size(); ++level) starts[level] += starts[level - 1];
  std::vector<uint32_t> by_level(nodes_.size());
  std::vector<uint32_t> next(starts.begin(), starts.end() - 1);
  for (uint32_t id = 0; id < nodes_.size(); ++id) by_level[next[nodes_[id].level]++] = id;
  for (size_t i = by_level.size(); i-- > 0;) {
    Node& node = nodes_[by_level[i]];
    if (node.up == kNone) continue;
    node.linked = true;
    nodes_[node.up].folder_size += (node.is_file ? node.file_size : 0) + node.folder_size;
  }
}

// A file gives its bytes to its folder (visit 1) and to the folders above it, at most max_climb.
void MapTree::climb_each_file(unsigned max_climb) {
  for (const uint32_t file : files_) {
    uint32_t current = file;
    // A file whose chain is longer than max_climb gives its bytes only to the nearest max_climb
    // folders.
    for (unsigned visited = 1; visited <= max_climb && nodes_[current].up != kNone; ++visited) {
      const uint32_t folder = nodes_[current].up;
      nodes_[current].linked = true;
      nodes_[folder].folder_size += nodes_[file].file_size;
      current = folder;
    }
  }
}

// Every linked node under its folder, by counting: one pass to count, one to place.
void MapTree::order_children() {
  for (const Node& node : nodes_)
    if (node.linked) ++nodes_[node.up].child_count;
  uint32_t at = 0;
  for (Node& node : nodes_) {
    node.children_at = at;
    at += node.child_count;
    // child_count is reset so it can serve as the fill cursor of the placing pass.
    node.child_count = 0;
  }
  ordered_.assign(at, kNone);
  for (uint32_t id = 0; id < nodes_.size(); ++id) {
    if (!nodes_[id].linked) continue;
    Node& folder = nodes_[nodes_[id].up];
    ordered_[folder.children_at + folder.child_count++] = id;
  }
  const size_t n = nodes_.size();
  // Each node sorts only its own range of ordered_, so no two slices ever write the same elements.
  util::parallel_for((n + mft::kSliceRows - 1) / mft::kSliceRows, mft::pass_threads(n), [&](size_t slice) {
    for (size_t id = slice * mft::kSliceRows; id < std::min(n, (slice + 1) * mft::kSliceRows); ++id) {
      const Node& node = nodes_[id];
      if (node.child_count < 2) continue;
      std::sort(ordered_.begin() + node.children_at, ordered_.begin() + node.children_at + node.child_count,
                [this](uint32_t a, uint32_t b) { return size(a) > size(b); });
    }
  });
}

void MapTree::finish(unsigned max_climb) {
  find_folders();
  const uint32_t highest = assign_levels();
  // When no file has more folders above it than max_climb, every climb would reach the top of its
  // chain. Summing once per node then gives the same totals.
  if (highest <= max_climb) {
    sum_by_levels(highest);
  } else {
    climb_each_file(max_climb);
  }
  order_children();
  by_row_ = {};
  without_row_ = {};
  row_of_node_ = {};
  files_ = {};
  index_ = nullptr;
}

}  // namespace space
