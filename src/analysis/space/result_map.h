// The result map: the files of the stored result set, on the volume holding most of their
// bytes, arranged under their folders up to the location's root, each folder sized by the
// matched files below it (allocated bytes). The page gets the whole tree at once.
//
// Each matched file climbs at most kMaxClimb folders through frn_index; a chain that breaks or
// is longer leaves the file outside the tree (it still counts in `files` and `bytes`). No node
// has more than kMaxChildren children: the rest of a folder is its `truncated` sum. The top is
// collapsed while it is a folder whose only child is a folder. Equal sizes, and volumes of equal
// bytes, come in no particular order.
//
// Holds `indexes`, then `results`, for the grouping and the build, and writes the reply after
// releasing both. Error: "no files in the results to map".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/reply/answer.h"
#include "app/reply/json.h"
#include "app/state/app_state.h"

namespace space {

inline constexpr size_t kMaxChildren = 400;
inline constexpr unsigned kMaxMapClimb = 130;
inline constexpr std::string_view kNoFilesToMap = "no files in the results to map";

struct MapNode {
  uint64_t frn = 0;
  std::string name;  // the root path for 5; "" when the frn has no row
  std::string path;
  bool is_dir = true;
  uint64_t size = 0;
  int64_t mtime_ms = 0;
  std::vector<MapNode> children;  // largest first
  uint64_t truncated = 0;

  void serialize(std::string& out) const;
};

void append_json(std::string& out, const MapNode& node);
void write_map_children(reply::Object& object, const std::vector<MapNode>& children);

struct MapOut {
  uint64_t files = 0;
  uint64_t bytes = 0;
  MapNode root;
};

void append_json(std::string& out, const MapOut& map);

// The map of the stored result set, or the failure message.
reply::Answer result_map(state::AppState& state);

}  // namespace space
