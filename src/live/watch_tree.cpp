/*
 * Keeps the watched folders as a vector of nodes, each linked to its parent and its siblings, with
 * every name stored once in a shared byte buffer as a length prefix followed by the bytes. add,
 * move, detach and remove keep three structures in step: the sibling links, by_name_ keyed by
 * (parent, name) and by_watch_ keyed by (instance, wd). A replaced or removed name is counted as
 * waste, and reclaim_names, run after each move and remove, rewrites the buffer once the waste is
 * large. Freed slots wait in retired_ until reuse_freed makes them available to add, and paths are
 * rebuilt on demand by walking parents up to the root.
 */
#include "live/watch_tree.h"

#include <functional>

#include "base/path/path_rules.h"
#include "base/text/utf8.h"

namespace live {

namespace {

// Below this size the buffer of names is never rewritten: the waste is too small to matter.
constexpr size_t kReclaimFrom = 64 * 1024;

}  // namespace

// The root takes slot 0 with an empty name and no parent; its empty name is still stored, so
// name(0) reads a single zero length byte.
WatchTree::WatchTree(Watch root) {
  nodes_.push_back(Node{});
  nodes_[0].name_at = store_name({});
  set_watch(0, root);
}

// Folds the parent's index into the name's hash, so one table serves the children of every folder;
// a match is still confirmed by child_named's predicate.
uint64_t WatchTree::name_hash(uint32_t parent, std::string_view name) {
  return std::hash<std::string_view>{}(name) ^ (uint64_t(parent) * 0x9E3779B97F4A7C15ull);
}

// Decodes the LEB128 prefix: seven bits per byte, lowest bits first, with the high bit set on
// every byte but the last. For example, length 300 is stored as 0xAC 0x02, which decodes as 0x2C |
// (0x02 << 7) = 44 + 256 = 300.
std::string_view WatchTree::name(uint32_t node) const {
  size_t at = nodes_[node].name_at, length = 0;
  for (unsigned shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(names_[at++]);
    length |= size_t(byte & 0x7F) << shift;
    if (!(byte & 0x80)) break;
  }
  return {names_.data() + at, length};
}

// Appends to the end of the buffer and returns the offset of the prefix; a name shorter than 128
// bytes needs one prefix byte.
uint32_t WatchTree::store_name(std::string_view name) {
  const auto at = uint32_t(names_.size());
  size_t length = name.size();
  for (; length >= 0x80; length >>= 7) names_.push_back(char(0x80 | (length & 0x7F)));
  names_.push_back(char(length));
  names_.insert(names_.end(), name.begin(), name.end());
  return at;
}

// Counts the prefix together with the name's bytes as waste, so a 5-byte name adds 6. The bytes
// themselves stay until reclaim_names.
void WatchTree::drop_name(uint32_t node) {
  const std::string_view old = name(node);
  wasted_ += size_t(old.data() + old.size() - (names_.data() + nodes_[node].name_at));
}

// Rewrites only when the buffer holds at least 64 KiB and more than half of it is waste: at 100000
// bytes, 50000 wasted keeps the buffer, while 50001 rewrites it. Free slots carry kFreeSlot and
// are skipped.
void WatchTree::reclaim_names() {
  if (names_.size() < kReclaimFrom || wasted_ * 2 <= names_.size()) return;
  std::vector<char> held;
  held.reserve(names_.size() - wasted_);
  for (uint32_t node = 0; node < nodes_.size(); ++node) {
    if (nodes_[node].name_at == kFreeSlot) continue;
    const std::string_view bytes = name(node);
    const auto at = uint32_t(held.size());
    const char* from = names_.data() + nodes_[node].name_at;
    held.insert(held.end(), from, bytes.data() + bytes.size());
    nodes_[node].name_at = at;
  }
  names_.swap(held);
  wasted_ = 0;
}

// Stores the name before link, because link hashes it.
uint32_t WatchTree::add(uint32_t parent, std::string_view name, Watch watch) {
  uint32_t node;
  if (free_.empty()) {
    node = uint32_t(nodes_.size());
    nodes_.emplace_back();
  } else {
    node = free_.back();
    free_.pop_back();
  }
  nodes_[node].name_at = store_name(name);
  link(node, parent);
  set_watch(node, watch);
  return node;
}

uint32_t WatchTree::node_of(Watch w) const {
  if (!w.placed()) return kNoNode;
  return by_watch_.find(watch_hash(w), [&](uint32_t n) { return watch(n) == w; });
}

uint32_t WatchTree::child_named(uint32_t parent, std::string_view name) const {
  return by_name_.find(name_hash(parent, name),
                       [&](uint32_t n) { return nodes_[n].parent == parent && this->name(n) == name; });
}

// Unlinking first removes the by_name_ entry under the old (parent, name) hash before either value
// changes. A detached node passes through, since unlink returns early when it has no parent.
void WatchTree::move(uint32_t node, uint32_t parent, std::string_view name) {
  unlink(node);
  if (this->name(node) != name) {
    drop_name(node);
    nodes_[node].name_at = store_name(name);
  }
  link(node, parent);
  reclaim_names();
}

// The walk reaches 0 only if every ancestor is linked; a detached node or folder above it has
// parent kNoNode, which ends the walk.
bool WatchTree::attached(uint32_t node) const {
  uint32_t n = node;
  while (n != 0 && n != kNoNode) n = nodes_[n].parent;
  return n == 0;
}

bool WatchTree::is_within(uint32_t node, uint32_t ancestor) const {
  for (uint32_t n = node; n != kNoNode; n = n == 0 ? kNoNode : nodes_[n].parent)
    if (n == ancestor) return true;
  return false;
}

// The old entry must be erased before wd and instance are overwritten, because its hash is
// computed from what the node holds.
void WatchTree::set_watch(uint32_t node, Watch w) {
  const auto hash_of = [this](uint32_t n) { return watch_hash(watch(n)); };
  if (watch(node).placed()) by_watch_.erase(node, watch_hash(watch(node)), hash_of);
  nodes_[node].wd = w.wd;
  nodes_[node].instance = w.instance;
  if (w.placed()) by_watch_.insert(node, watch_hash(w), hash_of);
}

// Pushes the node onto the head of the parent's child list. parent and name_at must already be
// set, since the by_name_ hash is taken from them.
void WatchTree::link(uint32_t node, uint32_t parent) {
  Node& n = nodes_[node];
  n.parent = parent;
  n.prev = kNoNode;
  n.next = nodes_[parent].first_child;
  if (n.next != kNoNode) nodes_[n.next].prev = node;
  nodes_[parent].first_child = node;
  by_name_.insert(node, name_hash(node), [this](uint32_t m) { return name_hash(m); });
}

// Children keep their parent links, so they stay below the node. The name is forgotten before
// parent is cleared, because the hash depends on the parent.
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
  by_name_.erase(node, name_hash(node), [this](uint32_t m) { return name_hash(m); });
}

// Resetting the slot sets name_at to kFreeSlot, which makes alive false. The slot goes to
// retired_, not free_, so an older Ref stays dead.
void WatchTree::free_node(uint32_t node) {
  set_watch(node, Watch{});
  drop_name(node);
  nodes_[node] = Node{};
  retired_.push_back(node);
}

void WatchTree::reuse_freed() {
  free_.insert(free_.end(), retired_.begin(), retired_.end());
  retired_.clear();
}

// For a detached node, the walk ends at its topmost detached ancestor.
std::vector<uint32_t> WatchTree::chain(uint32_t node) const {
  std::vector<uint32_t> out;
  for (uint32_t n = node; n != 0 && n != kNoNode; n = nodes_[n].parent) out.push_back(n);
  return out;
}

std::string WatchTree::raw_path(uint32_t node) const {
  const std::vector<uint32_t> names = chain(node);
  std::string path;
  for (size_t i = names.size(); i-- > 0;) paths::append_joined(path, name(names[i]));
  return path;
}

// Only the copy is decoded lossily; the tree keeps the raw bytes.
std::string WatchTree::index_path(uint32_t node, std::string_view root) const {
  const std::vector<uint32_t> names = chain(node);
  std::string path(root), spelled;
  for (size_t i = names.size(); i-- > 0;) {
    spelled.clear();
    text::append_utf8_lossy(name(names[i]), spelled);
    paths::append_joined(path, spelled);
  }
  return path;
}

// Counts capacities, not sizes, so reserved space that is not yet used is included.
size_t WatchTree::memory_bytes() const {
  return nodes_.capacity() * sizeof(Node) + (free_.capacity() + retired_.capacity()) * sizeof(uint32_t) +
         names_.capacity() +
         by_watch_.memory_bytes() + by_name_.memory_bytes();
}

}  // namespace live
