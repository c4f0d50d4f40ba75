#include "live/watch_tree.h"

#include <functional>

#include "core/text/utf8.h"

namespace live {

WatchTree::WatchTree(int root_wd) {
  nodes_.push_back(Node{{}, root_wd, kNoNode, kNoNode, kNoNode, kNoNode, 0, true});
  if (root_wd >= 0) by_wd_.get_or_insert(uint64_t(root_wd)) = 0;
}

uint64_t WatchTree::name_key(uint32_t parent, std::string_view name) {
  return std::hash<std::string_view>{}(name) * 0x9E3779B97F4A7C15ull ^ parent;
}

uint32_t WatchTree::add(uint32_t parent, std::string name, int wd) {
  uint32_t node;
  if (free_.empty()) {
    node = uint32_t(nodes_.size());
    nodes_.emplace_back();
  } else {
    node = free_.back();
    free_.pop_back();
  }
  Node& n = nodes_[node];
  n.name = std::move(name);
  n.alive = true;
  link(node, parent);
  set_wd(node, wd);
  return node;
}

uint32_t WatchTree::node_of(int wd) const {
  const uint32_t* node = wd >= 0 ? by_wd_.find(uint64_t(wd)) : nullptr;
  return node ? *node : kNoNode;
}

uint32_t WatchTree::child_named(uint32_t parent, std::string_view name) const {
  const auto [first, last] = by_name_.equal_range(name_key(parent, name));
  for (auto it = first; it != last; ++it)
    if (nodes_[it->second].parent == parent && nodes_[it->second].name == name) return it->second;
  return kNoNode;
}

void WatchTree::move(uint32_t node, uint32_t parent, std::string name) {
  unlink(node);
  nodes_[node].name = std::move(name);
  link(node, parent);
}

bool WatchTree::attached(uint32_t node) const {
  uint32_t n = node;
  while (n != 0 && n != kNoNode) n = nodes_[n].parent;
  return n == 0;
}

void WatchTree::set_wd(uint32_t node, int wd) {
  Node& n = nodes_[node];
  if (n.wd >= 0) by_wd_.erase(uint64_t(n.wd));
  n.wd = wd;
  if (wd >= 0) by_wd_.get_or_insert(uint64_t(wd)) = node;
}

void WatchTree::link(uint32_t node, uint32_t parent) {
  Node& n = nodes_[node];
  n.parent = parent;
  n.prev = kNoNode;
  n.next = nodes_[parent].first_child;
  if (n.next != kNoNode) nodes_[n.next].prev = node;
  nodes_[parent].first_child = node;
  by_name_.emplace(name_key(parent, n.name), node);
}

void WatchTree::unlink(uint32_t node) {
  Node& n = nodes_[node];
  if (n.parent == kNoNode) return;
  forget_name(node);
  if (n.prev != kNoNode)
    nodes_[n.prev].next = n.next;
  else
    nodes_[n.parent].first_child = n.next;
  if (n.next != kNoNode) nodes_[n.next].prev = n.prev;
  n.parent = n.prev = n.next = kNoNode;
}

void WatchTree::forget_name(uint32_t node) {
  const auto [first, last] = by_name_.equal_range(name_key(nodes_[node].parent, nodes_[node].name));
  for (auto it = first; it != last; ++it)
    if (it->second == node) return void(by_name_.erase(it));
}

void WatchTree::free_node(uint32_t node) {
  if (nodes_[node].wd >= 0) by_wd_.erase(uint64_t(nodes_[node].wd));
  const uint32_t generation = nodes_[node].generation + 1;
  nodes_[node] = Node{};
  nodes_[node].generation = generation;
  free_.push_back(node);
}

std::vector<uint32_t> WatchTree::chain(uint32_t node) const {
  std::vector<uint32_t> out;
  for (uint32_t n = node; n != 0 && n != kNoNode; n = nodes_[n].parent) out.push_back(n);
  return out;
}

std::string WatchTree::raw_path(uint32_t node) const {
  const std::vector<uint32_t> names = chain(node);
  std::string path;
  for (size_t i = names.size(); i-- > 0;) {
    if (!path.empty()) path.push_back('/');
    path.append(nodes_[names[i]].name);
  }
  return path;
}

std::string WatchTree::index_path(uint32_t node, std::string_view root) const {
  const std::vector<uint32_t> names = chain(node);
  std::string path(root);
  for (size_t i = names.size(); i-- > 0;) {
    if (path.empty() || path.back() != '/') path.push_back('/');
    text::append_utf8_lossy(nodes_[names[i]].name, path);
  }
  return path;
}

size_t WatchTree::memory_bytes() const {
  size_t bytes = nodes_.capacity() * sizeof(Node) + free_.capacity() * sizeof(uint32_t);
  for (const Node& n : nodes_)
    if (n.name.capacity() > std::string().capacity()) bytes += n.name.capacity() + 1;
  // An unordered_map node holds the pair and a next pointer (and a cached hash for some keys);
  // the bucket array holds one pointer per bucket.
  bytes += by_wd_.memory_bytes();
  bytes += by_name_.size() * (sizeof(std::pair<const uint64_t, uint32_t>) + 2 * sizeof(void*)) +
           by_name_.bucket_count() * sizeof(void*);
  return bytes;
}

}  // namespace live
