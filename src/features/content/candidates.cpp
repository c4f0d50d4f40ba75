/*
 * Counts the live file references of the stored result set, refuses when there are none or too
 * many, then builds one candidate per reference with its rebuilt path, all under both locks.
 */
#include "features/content/candidates.h"

#include "features/search/ref_lookup.h"

namespace content {

namespace {

// The index whose live file row the reference names, or nullptr.
const mft::VolumeIndex* file_row_index(search::RefLookup& lookup, search::Ref ref) {
  const mft::VolumeIndex* index = lookup.find(ref);
  if (!index) return nullptr;
  const mft::Entry& entry = index->rows[ref.second];
  // A folder or tombstone row gives no candidate, just as a reference that the lookup cannot
  // resolve gives none.
  return entry.is_dir || entry.deleted ? nullptr : index;
}

}  // namespace

std::string too_many_message(uint64_t count) {
  return std::to_string(count) +
         " files is too many to scan \xE2\x80\x94 narrow the search with name, ext: or size: filters first.";
}

std::variant<CandidateList, std::string> collect_candidates(state::AppState& state, const state::SharedFlag& cancel) {
  // The locks are taken in the lock order: indexes before results.
  auto indexes = state.indexes.lock();
  auto results = state.results.lock();
  search::RefLookup lookup(*indexes);

  uint64_t count = 0;
  for (const search::Ref& ref : results->refs)
    if (file_row_index(lookup, ref)) ++count;
  if (count == 0) return std::string(kNoCandidatesMessage);
  if (count > kMaxCandidates) return too_many_message(count);

  CandidateList out;
  out.results_version = results->version;
  // The flag is set only once the count passes both limits, so a refused search leaves the set's
  // current flag in place.
  results->narrowing = cancel;
  out.list.reserve(size_t(count));
  for (const search::Ref& ref : results->refs) {
    const mft::VolumeIndex* index = file_row_index(lookup, ref);
    if (!index) continue;
    const mft::Entry& entry = index->rows[ref.second];
    out.list.push_back({index->path_of_frn(entry.frn), entry.size, ref.first, ref.second});
  }
  return out;
}

}  // namespace content
