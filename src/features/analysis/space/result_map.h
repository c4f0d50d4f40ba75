// The result map: the files of the stored result set, on the volume holding most of their
// bytes, arranged under their folders up to the location's root, each folder sized by the
// matched files below it (allocated bytes). The page gets the whole tree at once.
//
// Each matched file climbs at most kMaxMapClimb folders through frn_index; a chain that breaks
// or is longer leaves the file outside the tree (it still counts in `files` and `bytes`). No
// node has more than kMaxChildren children: the rest of a folder is its `truncated` sum. The top
// is collapsed while it is a folder whose only child is a folder. Equal sizes, and volumes of
// equal bytes, come in no particular order.
//
// Holds `indexes`, then `results`, for the grouping and the build of the tree (map_tree.h),
// which owns everything the reply needs; the reply is written after both are released.
// Error: "no files in the results to map".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/analysis/space/map_tree.h"
#include "app/reply/answer.h"
#include "app/reply/json.h"
#include "app/state/app_state.h"

namespace space {

inline constexpr size_t kMaxChildren = 400;
inline constexpr unsigned kMaxMapClimb = 130;
inline constexpr std::string_view kNoFilesToMap = "no files in the results to map";

// One node of the map as the page reads it, keys in this order: frn, name, path, is_dir, size,
// mtime_ms, children (the first kMaxChildren, largest first), truncated (the size of the rest).
// The path is the parent's path and the name, as path_of_frn gives it (at most its innermost
// 128 names below the root).
class MapNode {
 public:
  // The names from the root down to the node being written; path() is its path_of_frn.
  struct Trail {
    std::string root;
    std::vector<std::string_view> names;
    std::string path() const;
  };

  MapNode(const MapTree& tree, uint32_t id) : tree_(tree), id_(id) {}
  // Writes the node, whose path is `path` and whose names are in trail, and its children. Each
  // child's path is the node's with the child's name pushed onto it, popped again after: one
  // buffer serves the whole walk, and `path` is as it was on return.
  void serialize(std::string& out, Trail& trail, std::string& path) const;

 private:
  const MapTree& tree_;
  uint32_t id_;
};

struct MapOut {
  uint64_t files = 0;
  uint64_t bytes = 0;
  std::shared_ptr<const MapTree> tree;  // null when no file reached the root
  uint32_t top = MapTree::kNone;
  std::vector<std::string_view> top_names;  // from the root down to the top, in the tree's names
  std::string root_path;
};

// The reply of the map. The nodes lie anywhere in the tree's arrays, so writing them waits on
// memory: the subtrees of at most `grain` nodes below a larger one are written side by side on
// `threads` threads, each into a text of its own, and joined in order. The text is the same
// whatever the grain and the threads; the first form picks them from the size of the tree.
void append_json(std::string& out, const MapOut& map);
void append_json(std::string& out, const MapOut& map, size_t grain, unsigned threads);

// The map of the stored result set; none when it names no file to map.
std::optional<MapOut> map_results(state::AppState& state);

// The command's answer: map_results written after the locks are released, or the failure.
reply::Answer result_map(state::AppState& state);

}  // namespace space
