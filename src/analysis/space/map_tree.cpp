#include "analysis/space/map_tree.h"

namespace space {

uint32_t MapTree::node_of(uint64_t frn) {
  bool inserted = false;
  uint32_t& id = ids_.get_or_insert(frn, &inserted);
  if (inserted) {
    id = uint32_t(nodes_.size());
    nodes_.push_back(Node{.frn = frn});
  }
  return id;
}

uint32_t MapTree::find(uint64_t frn) const {
  const uint32_t* id = ids_.find(frn);
  return id ? *id : kNone;
}

void MapTree::add_file(uint64_t frn, uint64_t alloc, unsigned max_climb) {
  uint32_t current = node_of(frn);
  nodes_[current].is_file = true;
  nodes_[current].file_size = alloc;
  uint64_t current_frn = frn;
  for (unsigned visited = 1;; ++visited) {
    const mft::Entry* row = index_.find(current_frn);
    if (!row) return;
    const uint64_t parent_frn = row->parent;
    const uint32_t parent = node_of(parent_frn);
    if (!nodes_[current].linked) {
      nodes_[current].linked = true;
      nodes_[current].next_sibling = nodes_[parent].first_child;
      nodes_[parent].first_child = current;
    }
    nodes_[parent].folder_size += alloc;
    if (parent_frn == mft::kRootFrn || visited == max_climb) return;
    current = parent;
    current_frn = parent_frn;
  }
}

std::vector<uint32_t> MapTree::children(uint32_t id) const {
  std::vector<uint32_t> out;
  for (uint32_t child = nodes_[id].first_child; child != kNone; child = nodes_[child].next_sibling) out.push_back(child);
  return out;
}

}  // namespace space
