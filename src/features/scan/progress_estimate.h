// What one "scan-progress" event shows, as a pure function of what the ticker knows at a tick.
//
// The walker gives no percentage here (its byte stays 255), so a percentage exists only as an
// estimate against the entry count of the installed index of the same root (a rescan). The
// estimate never goes down (the best value so far is shown) and never reaches 100, since the
// new tree may be larger than the old one. Seconds left are guessed only once the estimate has
// something to go on: during the walk, from 3 % and after 3 s.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace scan {

// What the ticker reads and remembers at one tick.
struct TickInput {
  uint64_t entries = 0;
  uint8_t pct = 255;  // the progress record's percentage byte; 255: none
  uint8_t phase = 0;  // 0 walking, 1 building the index
  uint64_t expected_total = 0;  // files + dirs of the installed index of the root; 0: unknown
  uint8_t best = 0;  // the highest estimate shown so far
  double elapsed_s = 0;
};

struct Tick {
  uint8_t pct = 255;  // shown: 0-99 when estimated, else the record's byte
  bool est = false;
  std::optional<uint64_t> eta_s;
  uint8_t best = 0;  // to remember for the next tick
};

Tick progress_tick(const TickInput& in);

// The "scan-progress" payload {"entries","est","eta_s","pct","phase","root"}.
std::string progress_payload(uint64_t entries, const Tick& tick, uint8_t phase, std::string_view root);

}  // namespace scan
