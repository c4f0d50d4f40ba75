// The most bytes the content search takes from one file: its size on disk for a raw scan or a
// PDF read, and the text kept of an Office document; and how it opens a file.
#pragma once

#include <cstdint>
#include <optional>

#include "base/regular_file.h"

namespace content {

// The largest file the content search reads (100 MiB); the workers skip larger recorded sizes.
inline constexpr uint64_t kMaxScannedBytes = uint64_t(100) << 20;

// By the name its row gives, without following a link there (a link named x.txt may point at a
// 10 GB file or at /proc/self/pagemap), whoever owns it: every readable file is searched.
inline const platform::OpenOptions kScannedFileOpen{.follow_links = false, .owner = std::nullopt};

}  // namespace content
