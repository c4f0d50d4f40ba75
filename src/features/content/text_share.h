// What the text of a document costs the memory budget while a worker has it (memory_budget.h):
// the one rule that PDF and Office text both draw by.
//
// A text of n bytes is counted as three times n: its buffer grows by doubling (the old and the
// new one are both there for a moment), and the search makes a lower-case copy of it.
#pragma once

#include <cstdint>

#include "base/memory_budget.h"

namespace content {

inline constexpr uint64_t kTextCostFactor = 3;

// Grows `share` to cover a text of `bytes`; false when the budget has no room for it now.
inline bool cover_text(memory_budget::Share& share, uint64_t bytes) { return share.grow_to(kTextCostFactor * bytes); }

}  // namespace content
