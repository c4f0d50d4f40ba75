#include "features/files/path_removal.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "features/files/child_names.h"
#include "features/files/subtree_rows.h"
#include "features/files/walk_rows.h"
#include "core/mft/totals.h"
#include "base/spelled_path.h"
#include "base/text/ascii.h"

namespace files {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The part of path below the root, without separators at either end; empty when the path is not
// strictly inside the root.
std::string_view rest_below_root(std::string_view path, std::string_view root) {
  while (!path.empty() && is_separator(path.back())) path.remove_suffix(1);
  if (path.size() <= root.size() || !text::ascii_istarts_with(path, root)) return {};
  const bool root_ends_in_separator = !root.empty() && is_separator(root.back());
  if (!root_ends_in_separator && !is_separator(path[root.size()])) return {};
  return mft::trim_separators(path.substr(root.size()));
}

std::vector<std::string_view> components(std::string_view rest) {
  std::vector<std::string_view> parts;
  while (!rest.empty()) {
    size_t end = 0;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    parts.push_back(rest.substr(0, end));
    rest.remove_prefix(end == rest.size() ? end : end + 1);
  }
  return parts;
}

// The row a walk leads to; `exact` tells whether every name on the way matched byte for byte.
std::optional<uint64_t> walk(const ChildNames& names, const Walk& path, bool& exact) {
  uint64_t frn = mft::kRootFrn;
  exact = true;
  for (std::string_view part : path.parts) {
    const std::optional<ChildNames::Child> child = names.find(frn, part);
    if (!child) return std::nullopt;
    frn = child->frn;
    exact = exact && child->exact;
  }
  return frn;
}

// The rows that the paths name, once for each path that names one; `folder_named` tells whether
// one of them is a folder.
std::vector<uint32_t> named_rows(const mft::VolumeIndex& index, std::span<const std::string> paths, unsigned threads,
                                 StillThere still_there, bool& folder_named) {
  std::vector<Walk> walks;
  for (const std::string& path : paths) walks.push_back(make_walk(components(rest_below_root(path, index.root))));
  const ChildNames names(index, rows_on_walks(index, walks, threads));
  std::vector<uint32_t> named;
  for (const Walk& path : walks) {
    if (path.parts.empty()) continue;
    bool exact = false;
    const std::optional<uint64_t> frn = walk(names, path, exact);
    if (!frn || *frn == mft::kRootFrn) continue;
    if (!exact && still_there(index.path_of_frn(*frn))) continue;
    named.push_back(index.frn_index.find(*frn));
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
