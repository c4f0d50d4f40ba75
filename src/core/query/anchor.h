// The anchor of a query: the one literal text whose occurrences in the name blob give the
// candidate rows, so that the other filters run only on those.
//
// A longer anchor occurs in fewer names and makes the scan's first-and-last-byte test reject
// more positions. Terms come first (every name must contain each term); without terms, a literal
// run of a wildcard pattern serves, but only from 3 bytes on, since shorter runs occur in too
// many names to pay for a scan; ties go to the later text. Failing both, a single extension
// serves as "." + extension + NUL: the NUL that ends each name in the blob makes it match at the
// end of a name only, which is what the extension filter asks, and the scan reads the blob
// instead of every row. A text holding a NUL never serves (no name holds one, and in the blob it
// would match across two names). The choice never changes the result, only the work.
#pragma once

#include <optional>
#include <string>

#include "core/query/parsed_query.h"

namespace query {

// The anchor, or none when every live row is a candidate.
std::optional<std::string> choose_anchor(const Spec& spec);

}  // namespace query
