// The query language: one line of text into a Spec.
//
// The line is split at runs of Unicode White_Space and each token lower-cased with the same full
// mapping as the name blob, so tokens and names compare byte for byte. Each token then takes the
// first rule that fits: "ext:", "path:", "not:" or "!", "size:", "modified:"/"mtime:", "type:",
// a comma list (an OR group), a wildcard pattern, else a plain term. Parsing never fails: a token
// either sets a bound, adds to a list, or is dropped. Later bound-setting tokens replace earlier
// ones; lists grow in token order.
//
// Ages count back from "now", read from the given clock once for each token that uses one, so a
// Spec's bounds stay fixed while it lives.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/query/parsed_query.h"

namespace query {

// Milliseconds since 1970-01-01 UTC.
using NowMs = int64_t (*)();

// The real-time clock in whole milliseconds, truncated; 0 when the clock is before 1970.
int64_t wall_clock_ms();

// Leaves include_system and size_on_disk false.
Spec parse(std::string_view line, NowMs now = wall_clock_ms);

}  // namespace query
