/*
 * Builds a folder's size tree for dir_tree. collect runs one child scan per level, keeps each
 * folder's largest entries and records the rest as truncated bytes under the parent's frn; only
 * kept folders form the next level's frontier. assemble walks the levels deepest first, hanging
 * nodes under their parent by frn. serialize writes a node and, through write_tree_children, all
 * its children recursively. dir_tree keeps the reader's lock on the indexes for the whole build,
 * so the index reference stays valid.
 */
#include "features/analysis/space/dir_tree.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "features/analysis/space/child_scan.h"
#include "app/reply/fields.h"

namespace space {

void TreeNode::serialize(std::string& out) const {
  reply::Object object(out);
  object.field("frn", frn).field("name", name).field("is_dir", is_dir).field("size", size);
  reply::write_mtime_ms(object, mtime_ms);
  object.field("truncated", truncated);
  write_tree_children(object, children);
  object.close();
}

void append_json(std::string& out, const TreeNode& node) { node.serialize(out); }

void write_tree_children(reply::Object& object, const std::vector<TreeNode>& children) {
  reply::Array array(object.key("children"));
  for (const TreeNode& child : children) child.serialize(array.element());
  array.close();
}

namespace {

struct Item {
  std::string_view name;
  uint64_t frn = 0;
  uint64_t parent = 0;
  uint64_t size = 0;
  int64_t mtime_ms = 0;
  bool is_dir = false;
};

using Level = std::vector<Item>;
using Truncated = std::unordered_map<uint64_t, uint64_t>;

bool larger(uint64_t a, uint64_t b) { return a > b; }

// The levels kept below top, or none when superseded; the dropped bytes go to `truncated`.
std::optional<std::vector<Level>> collect(const mft::VolumeIndex& index, uint64_t top, uint64_t levels,
                                          size_t per_node, const ViewScope& scope, Truncated& truncated) {
  const EntrySizes sizes = scope.sizes();
  std::vector<Level> kept;
  Frontier frontier(index);
  frontier.add(top);
  for (uint64_t level = 0; level < levels && !frontier.empty(); ++level) {
    std::unordered_map<uint64_t, Level> groups;
    const bool complete = scan_children(index, scope.parent_rows(), frontier, scope.generation(), [&](uint32_t row) {
      const mft::Entry& e = index.rows[row];
      // Keeps the top out of its own children when the index gives it as its own parent.
      if (e.frn == top) return;
      const uint64_t size = sizes.size(row);
      // Zero-size entries are dropped before ranking, so they never take one of the per_node
      // places.
      if (size == 0) return;
      groups[e.parent].push_back({index.name(e), e.frn, e.parent, size, sizes.mtime(row), e.is_dir});
    });
    // A superseded scan discards every level gathered so far.
    if (!complete) return std::nullopt;
    Frontier next(index);
    Level& this_level = kept.emplace_back();
    for (auto& [parent, group] : groups) {
      // std::sort is not stable, so entries of equal size come in no set order.
      std::sort(group.begin(), group.end(), [](const Item& a, const Item& b) { return larger(a.size, b.size); });
      // With per_node 4 and sizes 90, 50, 30, 20, 10, 5, the first four are kept and
      // truncated[parent] becomes 15.
      if (group.size() > per_node) {
        uint64_t dropped = 0;
        for (size_t i = per_node; i < group.size(); ++i) dropped += group[i].size;
        if (dropped != 0) truncated[parent] = dropped;
        group.resize(per_node);
      }
      for (const Item& item : group) {
        // Only kept folders are scanned at the next level, so the contents of a dropped folder are
        // never collected.
        if (item.is_dir) next.add(item.frn);
        this_level.push_back(item);
      }
    }
    frontier = std::move(next);
  }
  return kept;
}

uint64_t truncated_of(const Truncated& truncated, uint64_t frn) {
  const auto found = truncated.find(frn);
  return found == truncated.end() ? 0 : found->second;
}

void sort_by_size(std::vector<TreeNode>& nodes) {
  std::sort(nodes.begin(), nodes.end(), [](const TreeNode& a, const TreeNode& b) { return larger(a.size, b.size); });
}

// The children of top, built from the deepest level up.
std::vector<TreeNode> assemble(std::vector<Level>& levels, uint64_t top, const Truncated& truncated) {
  std::unordered_map<uint64_t, std::vector<TreeNode>> below;  // parent frn -> its nodes
  // Counts d down from the last level to 0 without wrapping the unsigned index.
  for (size_t d = levels.size(); d-- > 0;) {
    std::unordered_map<uint64_t, std::vector<TreeNode>> built;
    for (const Item& item : levels[d]) {
      TreeNode node{item.frn, std::string(item.name), item.is_dir, item.size, item.mtime_ms,
                    truncated_of(truncated, item.frn), {}};
      // below holds only the level just built beneath this one, so it matches exactly this item's
      // children; on the deepest level it is empty.
      if (const auto found = below.find(item.frn); found != below.end()) node.children = std::move(found->second);
      built[item.parent].push_back(std::move(node));
    }
    for (auto& [parent, nodes] : built) sort_by_size(nodes);
    below = std::move(built);
  }
  const auto found = below.find(top);
  // The top has no entry when nothing under it was kept, for example an empty folder, which gives
  // no children.
  return found == below.end() ? std::vector<TreeNode>{} : std::move(found->second);
}

}  // namespace

reply::Answer dir_tree(state::AppState& state, const TreeRequest& request, const Clock& clock) {
  TreeNode root;
  {
    // A reader's lock, as the folder listing's: the tree never waits for a cache save.
    const auto indexes = state.indexes.lock_shared();
    const auto found = indexes->find(request.view.vol);
    if (found == indexes->end()) return reply::Answer::failure(std::string(kVolumeNotScanned));
    const mft::VolumeIndex& index = found->second;
    const uint64_t top = request.view.folder();
    // Depth 0 gives 1 level and depth 9 gives kMaxLevels, 4.
    const uint64_t levels = request.depth == 0 ? 1 : std::min(request.depth, kMaxLevels);
    // Values 0 to 4 give 4, 100 gives 64, and 10 stays 10.
    const size_t per_node = request.per_node <= kMinPerNode ? kMinPerNode : std::min(request.per_node, kMaxPerNode);
    const ViewScope scope(state, index, request.view, clock);
    Truncated truncated;
    std::optional<std::vector<Level>> kept = collect(index, top, levels, per_node, scope, truncated);
    if (!kept) return reply::Answer::failure(std::string(kSuperseded));
    // The top's size is its total from the view's sizes, its name is the full path and its mtime
    // is 0.
    root = TreeNode{top, index.path_of_frn(top), true, scope.sizes().total(top), 0, truncated_of(truncated, top),
                    assemble(*kept, top, truncated)};
  }
  return reply::Answer::of(root);
}

}  // namespace space
