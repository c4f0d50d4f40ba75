// Error texts that several disk-space commands answer.
#pragma once

#include <string_view>

namespace space {

inline constexpr std::string_view kVolumeNotScanned = "volume not scanned";

}  // namespace space
