// The finishing pass: the only constructor of a VolumeIndex.
//
// It takes the raw rows of a walk or a cache and produces the finished index: rows in ascending
// byte order of their lower-case names, the frn map, the packed lower-case names, the system and
// excluded flags, the counters, the folder aggregates and the names of files with more than one
// link. It does not fail.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/mft/raw_map.h"
#include "core/mft/volume_index.h"

namespace mft {

using Clock = std::chrono::steady_clock;

// Builds the index with the current excludes of the settings. `started` is when building began
// (elapsed_ms counts from it); `method` is "WALK", "MFT" or "USN".
VolumeIndex finalize(std::string root, RawMap&& raw, Clock::time_point started, std::string_view method);

// The same with an explicit exclude list.
VolumeIndex finalize(std::string root, RawMap&& raw, Clock::time_point started, std::string_view method,
                     const std::vector<std::string>& excludes);

}  // namespace mft
