// The folders an inotify stream watches, as a tree that follows renames.
//
// inotify names a folder by its watch descriptor only, and reports renames as a pair of events
// on the parents. Keeping one path per watch would mean rewriting every path below a renamed
// folder; here each folder is a node with its parent and its own name (the raw bytes), so a
// rename is one node update and a path is composed when an event is delivered. Nodes live in one
// vector with a free list; a folder that is not watched (the watch limit was reached) still has
// a node, so that the folders below it have paths. A watch is named by its instance and its
// descriptor there (watch_instances.h).
//
// Memory. A live index holds one node per folder, so a node is 28 bytes of numbers: its name
// lies in one shared buffer (a length, then the bytes), and the two lookups are tables of node
// numbers that compare with what the nodes hold (node_set.h), not maps that store keys again.
// A rename or a removal leaves its old name in the buffer; the buffer is rewritten with the
// live names once more than half of it is such waste.
//
// Invariants:
// - A node is found by its watch and by (parent, name) in constant time.
// - A detached node and everything below it stay alive (found by their watches) but have no
//   path until they are moved back in or removed.
// - A freed node's slot is taken again only after reuse_freed(): until then a Ref taken before
//   the node was removed tells that it is gone, and never names a node that took its slot. The
//   owner calls it where it holds no such Ref (after each read of the kernel's queues).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "live/node_set.h"

namespace live {

// An inotify watch: the instance it is on (an index among the stream's instances) and its
// descriptor there; wd -1 for none.
struct Watch {
  uint32_t instance = 0;
  int32_t wd = -1;

  bool placed() const { return wd >= 0; }
  bool operator==(const Watch&) const = default;
};

class WatchTree {
 public:
  static constexpr uint32_t kNoNode = UINT32_MAX;

  // A node as it was when the Ref was taken: alive(ref) tells whether it still is.
  struct Ref {
    uint32_t node = kNoNode;
  };

  // The root node (watched by `root`, no name); node 0.
  explicit WatchTree(Watch root);

  // A new child of `parent` named `name` (raw bytes), watched by `watch` (none: not watched).
  uint32_t add(uint32_t parent, std::string_view name, Watch watch);
  // The node watched by `watch`, or kNoNode.
  uint32_t node_of(Watch watch) const;
  // The child of `parent` with exactly this raw name, or kNoNode.
  uint32_t child_named(uint32_t parent, std::string_view name) const;
  // Calls f(child, raw name) for each child of `node`; f must not change the tree.
  template <typename F>
  void for_each_child(uint32_t node, F&& f) const {
    for (uint32_t c = nodes_[node].first_child; c != kNoNode; c = nodes_[c].next) f(c, name(c));
  }
  // Moves `node` (with everything below it) under `parent` with a new name; also a detached one.
  void move(uint32_t node, uint32_t parent, std::string_view name);
  // Takes `node` (with everything below it) out from under its parent, keeping its watches, while
  // it is known only to have left: its name is free for a folder that takes its place.
  void detach(uint32_t node) { unlink(node); }
  // Whether the node hangs from the root: not detached, nor below a detached folder.
  bool attached(uint32_t node) const;
  // Whether `node` is `ancestor` or lies below it.
  bool is_within(uint32_t node, uint32_t ancestor) const;
  // The node is watched by `watch` now.
  void set_watch(uint32_t node, Watch watch);
  // Removes `node` and everything below it; f(node, watch) is called for each of them (no watch
  // placed for a folder that was not watched).
  template <typename F>
  void remove(uint32_t node, F&& on_removed);

  Watch watch(uint32_t node) const { return {nodes_[node].instance, nodes_[node].wd}; }
  bool alive(uint32_t node) const { return node < nodes_.size() && nodes_[node].name_at != kFreeSlot; }
  Ref ref(uint32_t node) const { return {node}; }
  bool alive(Ref r) const { return alive(r.node); }
  // The slots of the nodes removed so far may be taken by new nodes: no Ref taken before is held.
  void reuse_freed();
  // The raw names from below the root down to the node ("a/b"; empty for the root).
  std::string raw_path(uint32_t node) const;
  // root + "/" + the names decoded as the index spells them.
  std::string index_path(uint32_t node, std::string_view root) const;

  size_t size() const { return nodes_.size() - free_.size() - retired_.size(); }
  size_t watched() const { return by_watch_.size(); }
  // Bytes of the buffer of names, live ones and waste.
  size_t name_bytes() const { return names_.size(); }
  size_t memory_bytes() const;

 private:
  static constexpr uint32_t kFreeSlot = UINT32_MAX;  // name_at of a slot on the free list

  struct Node {
    uint32_t name_at = kFreeSlot;  // where its name lies in names_
    int32_t wd = -1;
    uint32_t instance = 0;  // of the watch wd
    uint32_t parent = kNoNode;
    uint32_t first_child = kNoNode;
    uint32_t next = kNoNode;  // siblings, doubly linked
    uint32_t prev = kNoNode;
  };
  static uint64_t name_hash(uint32_t parent, std::string_view name);
  uint64_t name_hash(uint32_t node) const { return name_hash(nodes_[node].parent, name(node)); }
  static uint64_t watch_hash(Watch w) { return uint64_t(uint32_t(w.wd)) | uint64_t(w.instance) << 32; }
  std::string_view name(uint32_t node) const;
  uint32_t store_name(std::string_view name);
  void drop_name(uint32_t node);
  void reclaim_names();  // rewrites names_ when over half of it is waste
  void link(uint32_t node, uint32_t parent);
  void unlink(uint32_t node);
  void forget_name(uint32_t node);
  void free_node(uint32_t node);
  std::vector<uint32_t> chain(uint32_t node) const;  // innermost first, root excluded

  std::vector<Node> nodes_;
  std::vector<uint32_t> free_;     // slots that add() may take
  std::vector<uint32_t> retired_;  // slots of nodes removed since the last reuse_freed()
  std::vector<char> names_;  // per node: its length (LEB128), then its bytes
  size_t wasted_ = 0;        // bytes of names_ that no node holds any more
  NodeSet by_watch_;         // watched nodes, by watch
  NodeSet by_name_;          // attached nodes, by (parent, name)
};

template <typename F>
void WatchTree::remove(uint32_t node, F&& on_removed) {
  unlink(node);
  std::vector<uint32_t> stack{node};
  while (!stack.empty()) {
    const uint32_t n = stack.back();
    stack.pop_back();
    for (uint32_t c = nodes_[n].first_child; c != kNoNode; c = nodes_[c].next) {
      forget_name(c);
      stack.push_back(c);
    }
    on_removed(n, watch(n));
    free_node(n);
  }
  reclaim_names();
}

}  // namespace live
