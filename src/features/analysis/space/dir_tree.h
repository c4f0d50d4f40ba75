// The folder tree: a folder's size tree to a depth, with the largest entries of each folder
// and the rest of each folder summed into its `truncated` bytes.
//
// Collected level by level, each level one pass over the rows (the generation checked from row
// 0 again in every level), and assembled from the deepest level up. Levels: depth 0 gives 1,
// more than kMaxLevels gives kMaxLevels. Entries kept per folder: below kMinPerNode + 1 gives
// kMinPerNode, more than kMaxPerNode gives kMaxPerNode. An entry of size 0 is never collected.
// Folders of the deepest level have no children and `truncated` 0, their size still counting
// everything below them. Equal sizes come in no particular order.
//
// Locks as the folder listing. Errors: "volume not scanned", "superseded".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "features/analysis/space/view_scope.h"
#include "app/reply/answer.h"

namespace space {

inline constexpr uint64_t kMaxLevels = 4;
inline constexpr uint64_t kMinPerNode = 4;
inline constexpr uint64_t kMaxPerNode = 64;

struct TreeNode {
  uint64_t frn = 0;
  std::string name;  // the top node: the folder's full path
  bool is_dir = false;
  uint64_t size = 0;
  int64_t mtime_ms = 0;
  uint64_t truncated = 0;
  std::vector<TreeNode> children;  // largest first

  void serialize(std::string& out) const;
};

void append_json(std::string& out, const TreeNode& node);
void write_tree_children(reply::Object& object, const std::vector<TreeNode>& children);

struct TreeRequest {
  ViewRequest view;
  uint64_t depth = 0;
  uint64_t per_node = 0;
};

// The top node of the tree, or a failure message.
reply::Answer dir_tree(state::AppState& state, const TreeRequest& request, const Clock& clock = wall_clock_ms);

}  // namespace space
