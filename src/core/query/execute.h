// Running a query over one index.
//
// execute appends the numbers of the matching rows to the caller's list, ascending, each once.
// Tombstoned and excluded rows never match; system rows only with include_system. Only the
// anchor's candidates (see anchor.h) reach the other filters, which run cheapest first, so the
// path and not terms (path_filter.h), the costly step, see only rows that passed every name
// filter, and only when the query has such terms.
//
// It reads the index and the parsed query and changes nothing shared; the caller keeps the index from
// changing during the call. A large index is split over threads by row ranges; the result is the
// same rows in the same order as a single pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/mft/volume_index.h"
#include "core/query/parsed_query.h"

namespace query {

void execute(const mft::VolumeIndex& index, const Spec& spec, std::vector<uint32_t>& out);

// execute on at most `threads` threads; execute itself takes threads_for_blob of the blob's size.
void execute_on_threads(const mft::VolumeIndex& index, const Spec& spec, std::vector<uint32_t>& out,
                        size_t threads);

// Appends the first `limit` of the rows that execute would append, in the same order, and stops
// looking once it has them: the blob is searched from its start in slices that double in size,
// so a query that matches everywhere costs about as much as its first `limit` matches.
void execute_first(const mft::VolumeIndex& index, const Spec& spec, size_t limit, std::vector<uint32_t>& out);

// The size that size filters and size orders use: a folder's aggregate allocated bytes from
// dir_sizes (0 when it has none) whatever the flag; a file's alloc with size_on_disk, else its
// logical size. The row must exist.
uint64_t effective_size(const mft::VolumeIndex& index, uint32_t row, bool size_on_disk);

}  // namespace query
