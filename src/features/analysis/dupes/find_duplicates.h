// `find_duplicates`: likely copies among the indexed files, found without reading any file: two
// files are taken for copies when they have the same logical size and the same name ignoring
// case. Contents are compared later, on request (hash_paths).
//
// Under the `indexes` lock: one grouping pass over the indexes in scope (name_groups.h), the
// store label of every grouped member (by folder, without building paths; the same labeller
// labels the listed copies), each group's reclaimable bytes, a stable sort by reclaimable
// (largest first) and the cut to kMaxGroups; then paths, times and labels of every member of
// the groups within the cut. After the lock is released, members that are no copies of their
// own (analysis/same_file.h: symbolic links, files in a Trash, and paths of one physical file after
// its first) are
// dropped, every member of a group, not only those listed, so that its count and reclaimable
// bytes are what deleting would free; a group left with one file is no group, and the first
// kMaxListedFiles members left are listed. The groups past the cut are listed under the lock
// again, in rounds while the indexes are unchanged, and checked in turn: they make up for what
// the check removed, and the totals cover every group found (before the cut) as the check left
// it, so a group of links or of one file under several names is never counted. Should the
// indexes change between rounds, the groups not yet checked count as found. No file is opened,
// and the stored result set is neither read nor changed.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "features/analysis/dupes/dup_records.h"
#include "features/analysis/same_file.h"
#include "app/reply/answer.h"
#include "app/state/app_state.h"

namespace dupes {

struct DupRequest {
  bool include_system = false;
  uint64_t min_bytes = 1;                       // 0 counts as 1
  std::optional<std::vector<uint32_t>> scope;   // volume ids; none or empty: every index
};

DupResult find_duplicates(state::AppState& state, const DupRequest& request, const analysis::FileIdentity& identity);

// The command, with the system's file identity (its Trash rule as it is at the call).
reply::Answer find_duplicates_command(state::AppState& state, const DupRequest& request);

}  // namespace dupes
