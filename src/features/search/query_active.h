// Whether a parsed query asks for anything.
//
// A query whose tokens were all dropped (or an empty line) would match every row through
// execute, which has no anchor and no filter for it; the commands treat it as finding nothing
// instead. The two caller flags (include_system, size_on_disk) do not make a query active: they
// only widen or change what other filters see.
#pragma once

#include "core/query/parsed_query.h"

namespace search {

// Any term, glob, path or not term, extension or OR group; any of the four bounds; or a kind
// other than both.
bool is_active(const query::Spec& spec);

}  // namespace search
