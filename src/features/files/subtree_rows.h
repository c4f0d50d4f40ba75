// The live rows at or below some rows of an index, for removing folders with their contents.
//
// A row is below another when that one lies on its parent chain, followed through the frn map
// (the tree levels' parent rows). Each row's answer is kept, so every chain is climbed once in
// all; a chain that loops back on itself (only a damaged cache has one) is below nothing unless
// one of the given rows lies on the loop.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/mft/tree_levels.h"
#include "core/mft/volume_index.h"

namespace files {

// The live rows, ascending, that are one of `tops` (live rows) or lie below one.
std::vector<uint32_t> subtree_rows(const mft::VolumeIndex& index, const mft::TreeLevels& levels,
                                   std::span<const uint32_t> tops);

}  // namespace files
