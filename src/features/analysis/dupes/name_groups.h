// The grouping pass of the duplicate finder: every candidate file of the indexes in scope, keyed
// by (logical size, FNV-1a-64 of its lower-case name), and the keys that more than one file
// shares.
//
// A candidate is a live file row, not excluded, of at least the size floor, and not flagged
// system unless system rows are asked for. Names are compared only through the hash of the
// lower-case name that the index keeps in its name blob: no normalisation, and two names whose
// hashes collide at equal size share a group.
//
// The pass is one read of every row. Rows are cut into chunks that threads key in parallel,
// each chunk spreading its candidates over partitions by key; each partition is then sorted by
// (key, scan position) on its own, so members of a group stay in scan order (indexes in the
// order given, rows in row order). Only compact (index, row) pairs are kept; nothing is
// allocated per row and no path is built. The caller holds `indexes` for as long as it uses
// the groups.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/mft/volume_index.h"

namespace dupes {

struct CandidateFilter {
  uint64_t min_bytes = 1;  // at least 1: empty files are never copies of each other
  bool include_system = false;
};

// A member: the position of its index in the list given to group_by_name, and its row.
struct Member {
  uint32_t index;
  uint32_t row;
};

struct Candidate {
  uint64_t size;
  uint64_t name_hash;
  Member member;
};

// One key shared by at least two candidates; its members are a run of `NameGroups::members`.
struct NameGroup {
  uint64_t size;
  uint64_t first;  // position of the first member in `members`
  uint32_t count;
};

struct NameGroups {
  util::BigVector<Candidate> members;  // every candidate; a group is a run of them, in scan order
  std::vector<NameGroup> groups;
  uint64_t scanned = 0;  // candidates met, grouped or not

  std::span<const Candidate> members_of(const NameGroup& group) const {
    return std::span(members).subspan(group.first, group.count);
  }
};

NameGroups group_by_name(std::span<const mft::VolumeIndex* const> indexes, const CandidateFilter& filter);

}  // namespace dupes
