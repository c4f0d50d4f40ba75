// The counters of an index that live edits move (files, dirs, total bytes): never below zero.
//
// A damaged cache or an edit that another writer made first can ask to take away more than a
// counter holds; the counter then stops at zero instead of wrapping around.
#pragma once

#include <algorithm>
#include <cstdint>

namespace monitor_mac {

inline void lower_by(uint64_t& counter, uint64_t amount) { counter -= std::min(counter, amount); }

// Adds a signed change, stopping at zero.
inline void shift_by(uint64_t& counter, int64_t delta) {
  if (delta >= 0)
    counter += uint64_t(delta);
  else
    lower_by(counter, 0 - uint64_t(delta));
}

}  // namespace monitor_mac
