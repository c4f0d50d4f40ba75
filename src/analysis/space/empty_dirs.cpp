/*
 * Finds the topmost empty folders under a path. A breadth-first walk of the covering location's
 * index, starting from that folder, records every folder, each node's parent and the folders that
 * hold files. Each file then marks its folder and ancestors non-empty, and every unmarked folder
 * whose parent is marked, is the start or is unknown becomes a candidate. Candidates are checked
 * on disk outside the indexes lock, and only the confirmed ones are returned, sorted.
 */
#include "analysis/space/empty_dirs.h"

#include <algorithm>
#include <unordered_set>

#include "analysis/space/child_scan.h"
#include "analysis/space/parent_rows.h"
#include "core/mft/u64_map.h"
#include "core/text/ascii.h"

namespace space {

namespace {

// Only trailing slashes are removed, so "/" becomes empty.
std::string_view trimmed(std::string_view path) {
  while (path.ends_with('/')) path.remove_suffix(1);
  return path;
}

// A case-insensitive prefix match that must end at a name boundary: root "/data" covers "/DATA/x"
// and "/data" but not "/database". A root ending in '/' covers any path it prefixes.
bool covers(std::string_view root, std::string_view path) {
  if (root.size() > path.size() || !text::ascii_iequals(path.substr(0, root.size()), root)) return false;
  return root.size() == path.size() || root.ends_with('/') || path[root.size()] == '/';
}

}  // namespace

std::vector<uint64_t> empty_in_index(const mft::VolumeIndex& index, const std::vector<uint32_t>& parent_rows,
                                     uint64_t start) {
  std::unordered_set<uint64_t> folders{start};
  mft::U64Map<uint64_t> parent_of;
  std::vector<uint64_t> has_file;
  Frontier frontier(index);
  frontier.add(start);
  while (!frontier.empty()) {
    Frontier next(index);
    scan_children(index, parent_rows, frontier, GenerationCheck(), [&](uint32_t row) {
      const mft::Entry& e = index.rows[row];
      parent_of[e.frn] = e.parent;
      if (!e.is_dir) {
        has_file.push_back(e.parent);
      } else if (folders.insert(e.frn).second) {
        next.add(e.frn);
      }
    });
    frontier = std::move(next);
  }

  std::unordered_set<uint64_t> non_empty;
  for (uint64_t folder : has_file) {
    // The climb stops at the first folder already marked, since its ancestors were marked along
    // with it. It also stops at a parent outside the walk, so nothing above the start is marked.
    for (uint64_t d = folder; non_empty.insert(d).second;) {
      const uint64_t* p = parent_of.find(d);
      if (!p || !folders.contains(*p)) break;
      d = *p;
    }
  }

  std::vector<uint64_t> topmost;
  for (uint64_t folder : folders) {
    if (folder == start || non_empty.contains(folder)) continue;
    const uint64_t* p = parent_of.find(folder);
    if (!p || *p == start || non_empty.contains(*p)) topmost.push_back(folder);
  }
  return topmost;
}

reply::Answer find_empty_dirs(state::AppState& state, const std::string& path, DiskFolders& disk) {
  const std::string_view wanted = trimmed(path);
  std::vector<std::string> candidates;
  {
    const auto indexes = state.indexes.lock();
    const auto chosen = std::find_if(indexes->begin(), indexes->end(),
                                     [&](const auto& installed) { return covers(installed.second.root, wanted); });
    if (chosen == indexes->end()) return reply::Answer::failure(std::string(kNotInAnyLocation));
    const auto& [vol, index] = *chosen;
    const std::optional<uint64_t> start = index.resolve_full_path(wanted);
    if (!start) return reply::Answer::failure(std::string(kFolderNotFound));
    const ParentRows parents = cached_parent_rows(state, vol, index);
    for (uint64_t folder : empty_in_index(index, *parents, *start)) candidates.push_back(index.path_of_frn(folder));
  }
  std::vector<std::string> confirmed;
  for (std::string& candidate : candidates)
    if (folder_emptiness(disk, candidate) == DiskVerdict::kEmpty) confirmed.push_back(std::move(candidate));
  std::sort(confirmed.begin(), confirmed.end());
  return reply::Answer::of(confirmed);
}

}  // namespace space
