// Deterministic synthetic indexes for benchmarks.
//
// The tree looks like a user's disk: folders with a few subfolders and a dozen files each, depths
// of 3 to 14, names drawn from real-world shapes (camera files, source files, documents, dot
// files, mixed case, some non-ASCII), sizes spread over several orders of magnitude. The same
// seed always gives the same rows, so runs can be compared.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/mft/raw_map.h"
#include "core/mft/volume_index.h"

namespace bench {

// About `rows` raw rows (exactly that many) with frns from 100, as a walk would produce them.
mft::RawMap make_synthetic_raw(size_t rows, uint64_t seed = 1);

// make_synthetic_raw finished under the root "/home/bench" with no excludes.
mft::VolumeIndex make_synthetic_index(size_t rows, uint64_t seed = 1);

// The resident set size of this process in bytes, after returning freed memory to the system.
size_t resident_bytes();

}  // namespace bench
