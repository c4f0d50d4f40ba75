// The progress record of one scan, shared by the walk and whoever shows its progress.
//
// The scan command creates it (0 entries, pct 255 meaning no estimate, phase 0) and its ticker
// reads it from another thread while the walk's workers write it, so every field is atomic and
// read without a lock. The walk counts `entries` up by each folder's rows as they are gathered,
// never writes `pct`, and sets `phase` to 1 just before the finishing pass.
#pragma once

#include <atomic>
#include <cstdint>

namespace mft {

struct ScanProgress {
  static constexpr uint8_t kNoEstimate = 255;
  static constexpr uint8_t kPhaseWalking = 0;
  static constexpr uint8_t kPhaseBuilding = 1;

  std::atomic<uint64_t> entries{0};
  std::atomic<uint8_t> pct{kNoEstimate};
  std::atomic<uint8_t> phase{kPhaseWalking};
};

}  // namespace mft
