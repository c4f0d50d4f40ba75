// Duplicate file numbers in a cache file: the later row wins.
//
// Only a damaged or foreign file holds a frn twice. The finishing pass keeps the first of equal
// frns in name order, which is not the file's order, so the loader settles duplicates before it:
// the last row of each frn stays and the earlier ones go. Files without duplicates, all of ours,
// cost two passes over the frns, each on several threads (their range, then a bitmap, as scan
// numbers are nearly dense), and no copy.
#pragma once

#include "core/mft/raw_map.h"

namespace persist {

// Removes every row whose frn appears again later in `raw`; the others keep their order.
void keep_later_duplicates(mft::RawMap& raw);

}  // namespace persist
