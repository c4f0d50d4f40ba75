#include "features/analysis/space/empty_dirs.h"

#include <algorithm>

#include "features/analysis/space/child_scan.h"
#include "features/analysis/space/parent_rows.h"
#include "base/path/path_rules.h"
#include "core/mft/path_lookup.h"

namespace space {

// Marks by row instead of sets by frn: every folder below the start folder is a live row, and
// every row found below it has a parent that is the start folder or one of those rows.
std::vector<uint64_t> empty_in_index(const mft::VolumeIndex& index, const std::vector<uint32_t>& parent_rows,
                                     uint64_t start) {
  enum : uint8_t { kFound = 1, kNonEmpty = 2 };
  std::vector<uint8_t> marks(index.rows.size(), 0);
  const uint32_t start_row = index.frn_index.find(start);  // none for the root
  if (start_row != mft::FrnMap::kNone) marks[start_row] = kFound;

  // Breadth-first, one pass over the rows per level; each folder is walked once.
  std::vector<uint32_t> holding_files;  // folders (rows) that directly hold a file
  Frontier frontier(index);
  frontier.add(start);
  while (!frontier.empty()) {
    Frontier next(index);
    scan_children(index, parent_rows, frontier, GenerationCheck(), [&](uint32_t row) {
      const mft::Entry& e = index.rows[row];
      if (!e.is_dir) {
        if (parent_rows[row] != state::kNoParentRow) holding_files.push_back(parent_rows[row]);
      } else if (!(marks[row] & kFound)) {
        marks[row] |= kFound;
        next.add(e.frn);
      }
    });
    frontier = std::move(next);
  }

  // A file makes its folder and every folder above it non-empty, up to the start folder.
  for (uint32_t folder : holding_files) {
    for (uint32_t d = folder; !(marks[d] & kNonEmpty);) {
      marks[d] |= kNonEmpty;
      const uint32_t p = parent_rows[d];
      if (d == start_row || p == state::kNoParentRow || !(marks[p] & kFound)) break;
      d = p;
    }
  }

  // The topmost empty ones: their parent is the start folder or holds a file somewhere.
  std::vector<uint64_t> topmost;
  for (uint32_t row = 0; row < marks.size(); ++row) {
    if (marks[row] != kFound || row == start_row) continue;
    const uint32_t p = parent_rows[row];
    if (p == state::kNoParentRow || p == start_row || (marks[p] & kNonEmpty)) topmost.push_back(index.rows[row].frn);
  }
  return topmost;
}

reply::Answer find_empty_dirs(state::AppState& state, const std::string& path, DiskFolders& disk) {
  const std::string wanted = paths::normal(path);
  std::vector<std::string> candidates;
  {
    const auto indexes = state.indexes.lock();
    const auto place = mft::place_of_path(*indexes, wanted);
    if (place.holder == indexes->end()) return reply::Answer::failure(std::string(kNotInAnyLocation));
    if (!place.row) return reply::Answer::failure(std::string(kFolderNotFound));
    const auto& [vol, index] = *place.holder;
    const ParentRows parents = cached_parent_rows(state, vol, index);
    for (uint64_t folder : empty_in_index(index, *parents, place.row->frn))
      candidates.push_back(index.path_of_frn(folder));
  }
  std::vector<std::string> confirmed;
  for (std::string& candidate : candidates)
    if (folder_emptiness(disk, candidate) == DiskVerdict::kEmpty) confirmed.push_back(std::move(candidate));
  std::sort(confirmed.begin(), confirmed.end());
  return reply::Answer::of(confirmed);
}

}  // namespace space
