// The timed query of the console benchmark ("--bench" PATH word...).
//
// The query counts system entries (include_system on). It runs once untimed, so the timed run
// meets warm caches and started helper threads, and once timed on the monotonic clock:
//   Search 'report pdf': 412 matches in 1.37 ms
//        1.2 MB  /path/of/the/first/hit
//   (at most ten lines, in the order execute produced them, with each row's effective size)
#pragma once

#include <ostream>
#include <string>

#include "core/mft/volume_index.h"

namespace query {

void run_bench_query(const mft::VolumeIndex& index, const std::string& query_text, std::ostream& out);

}  // namespace query
