// The candidates of a content search: the files that the stored result set names.
//
// Collected under `indexes` and then `results`, in the lock order, and both are released before
// anything is read. A reference gives no candidate when its volume is not installed, its row
// number is not below the row count, or the row is a folder or a tombstone; rows flagged system
// or excluded are candidates like any other. The candidates are counted first and their paths
// built only when the count passes both limits, so refusing a result set of millions of files
// costs no path rebuilding under the locks.
//
// The version of the result set they came from travels with them: their hits may replace only
// that very set, never one that a newer search stored while the scan ran. And the search's
// cancel flag is left with the set (StoredResults::narrowing), under the same lock, so that
// whatever replaces the set stops the search that scans it.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "app/state/app_state.h"
#include "features/content/candidate.h"

namespace content {

inline constexpr uint64_t kMaxCandidates = 250'000;

inline constexpr const char* kNoCandidatesMessage =
    "Search by name or filters first \xE2\x80\x94 content search scans the files matched above.";

// "{} files is too many to scan — narrow the search with name, ext: or size: filters first."
std::string too_many_message(uint64_t count);

struct CandidateList {
  std::vector<content::Candidate> list;  // in the order of the stored result set
  uint64_t results_version = 0;          // of the set they were taken from
};

// The candidates, or the refusal message when there are none or more than kMaxCandidates; only
// candidates that are given leave `cancel` with the set.
std::variant<CandidateList, std::string> collect_candidates(state::AppState& state, const state::SharedFlag& cancel);

}  // namespace content
