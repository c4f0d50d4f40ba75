#include "features/files/path_removal.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "features/files/subtree_rows.h"
#include "core/mft/path_lookup.h"
#include "core/mft/totals.h"
#include "base/spelled_path.h"

namespace files {

namespace {

// The rows that the paths name, once for each path that names one; `folder_named` tells whether
// one of them is a folder.
std::vector<uint32_t> named_rows(const mft::VolumeIndex& index, std::span<const std::string> removed, unsigned threads,
                                 StillThere still_there, bool& folder_named) {
  const std::vector<std::string_view> wanted(removed.begin(), removed.end());
  std::vector<uint32_t> named;
  for (const std::optional<mft::VolumeIndex::Resolved>& found :
       mft::resolve_paths(index, wanted, /*dirs_only=*/false, threads)) {
    if (!found || found->frn == mft::kRootFrn) continue;
    if (found->how != paths::Match::kExact && still_there(index.path_of_frn(found->frn))) continue;
    named.push_back(index.frn_index.find(found->frn));
    folder_named = folder_named || index.rows[named.back()].is_dir;
  }
  return named;
}

void tombstone(mft::VolumeIndex& index, std::span<const uint32_t> rows) {
  for (uint32_t row : rows) index.apply_delete(index.rows[row].frn);
}

}  // namespace

bool still_on_disk(const std::string& path) {
  struct stat st {};
  return platform::stat_spelled(path, st, false) == 0 || errno != ENOENT;
}

uint64_t remove_paths(mft::VolumeIndex& index, std::span<const std::string> paths, unsigned threads,
                      StillThere still_there) {
  bool folder_named = false;
  const std::vector<uint32_t> named = named_rows(index, paths, threads, still_there, folder_named);
  if (!folder_named) {
    tombstone(index, named);
    mft::recount_totals(index, threads);
    return named.size();
  }
  // The levels of the index before the removal serve the recount after it: a removed row's
  // children are removed too, so every live row keeps its parent row and the removed ones add 0.
  const mft::TreeLevels levels = mft::build_tree_levels(index, threads);
  tombstone(index, subtree_rows(index, levels, named));
  mft::recount_totals(index, levels, threads);
  return named.size();
}

}  // namespace files
