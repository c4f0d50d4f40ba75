// The removal as it stood before the lookup by last name: a map of (parent, lower-case name) over
// every live row whose name is a component of some path, walked from the root, then a climb of
// every row for the subtrees and one apply_delete per removed row. Kept here only as the peer of
// the benchmark and as the reference its results are checked against.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/mft/volume_index.h"

namespace bench_previous {

// Seconds spent in each step of one call.
struct Phases {
  double names = 0, walk = 0, subtrees = 0, tombstones = 0, recount = 0;
};

uint64_t remove_paths(mft::VolumeIndex& index, std::span<const std::string> paths, unsigned threads, Phases& phases);

}  // namespace bench_previous
