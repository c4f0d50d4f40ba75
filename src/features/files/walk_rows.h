// The rows that walks of paths from the root of an index can pass through, found from the far
// end.
//
// A walk follows a path's components from the root, child by child, over live rows
// (child_names.h). Which child it takes depends on the siblings (the exact name wins over a
// lower-case match), so it needs every child of a folder it passes that matches in lower case,
// not only the one on the right chain. A map over every row whose name is some component of some
// path is large, though: folder names like "src" recur all over a disk. The other end is cheap:
// few rows carry a path's last name, and climbing each one's parent chain, comparing lower-case
// names, finds the folders a walk that arrives must pass. A walk that enters any other folder
// cannot arrive, so the children of these folders and of the root are all it can use.
//
// Two passes over the rows on several threads, one for the last names and one for the children
// of the folders found, plus one short climb per row that carries a last name.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/mft/volume_index.h"

namespace files {

struct Walk {
  std::vector<std::string_view> parts;  // the components below the root, as given
  std::vector<std::string> lower;       // each in Unicode lower case
};

// The parts, with their lower case.
Walk make_walk(std::vector<std::string_view> parts);

// The live rows, ascending, whose parent is the root or a folder on a chain that matches one of
// the walks in lower case, and whose lower-case name is a component of some walk.
std::vector<uint32_t> rows_on_walks(const mft::VolumeIndex& index, std::span<const Walk> walks, unsigned threads);

}  // namespace files
