// The most bytes the content search takes from one file: its size on disk for a raw scan or a
// PDF read, and the text kept of an Office document.
#pragma once

#include <cstdint>

namespace content {

// The largest file the content search reads (100 MiB); the workers skip larger recorded sizes.
inline constexpr uint64_t kMaxScannedBytes = uint64_t(100) << 20;

}  // namespace content
