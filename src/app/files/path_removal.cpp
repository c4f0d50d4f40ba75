#include "app/files/path_removal.h"

#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/files/child_names.h"
#include "core/mft/totals.h"
#include "core/text/ascii.h"
#include "core/text/lower.h"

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

std::optional<uint64_t> walk(const ChildNames& names, const std::vector<std::string_view>& parts) {
  uint64_t frn = mft::kRootFrn;
  for (std::string_view part : parts) {
    const std::optional<uint64_t> child = names.find(frn, part);
    if (!child) return std::nullopt;
    frn = *child;
  }
  return frn;
}

// Adds every live row below a doomed folder to `doomed`: a row is below one when a doomed row
// lies on its parent chain. Each row's answer is kept, so every chain is climbed once; a chain
// that loops back on itself (only a damaged cache has one) leads nowhere.
void add_subtrees(const mft::VolumeIndex& index, std::unordered_set<uint64_t>& doomed) {
  enum : uint8_t { kUnknown, kClimbing, kOutside, kInside };
  std::vector<uint8_t> verdict(index.rows.size(), kUnknown);
  std::vector<uint32_t> chain;
  for (uint32_t row = 0; row < index.rows.size(); ++row) {
    if (index.rows[row].deleted || verdict[row] != kUnknown) continue;
    uint8_t answer = kOutside;
    for (uint32_t at = row;;) {
      if (verdict[at] == kInside || verdict[at] == kOutside) {
        answer = verdict[at];
        break;
      }
      if (verdict[at] == kClimbing) break;
      chain.push_back(at);
      verdict[at] = kClimbing;
      if (doomed.contains(index.rows[at].frn)) {
        answer = kInside;
        break;
      }
      const uint64_t parent = index.rows[at].parent;
      at = parent == mft::kRootFrn ? mft::FrnMap::kNone : index.frn_index.find(parent);
      if (at == mft::FrnMap::kNone) break;
    }
    for (uint32_t climbed : chain) {
      verdict[climbed] = answer;
      if (answer == kInside) doomed.insert(index.rows[climbed].frn);
    }
    chain.clear();
  }
}

// Counts the paths that name a row and adds those rows to `doomed`; `folder_named` tells whether
// one of them is a folder.
uint64_t mark_named_rows(const mft::VolumeIndex& index, std::span<const std::string> paths,
                         std::unordered_set<uint64_t>& doomed, bool& folder_named) {
  std::vector<std::vector<std::string_view>> walks;
  NameSet wanted;
  for (const std::string& path : paths) {
    walks.push_back(components(rest_below_root(path, index.root)));
    for (std::string_view part : walks.back()) wanted.insert(text::lower(part));
  }
  const ChildNames names(index, wanted);
  uint64_t count = 0;
  for (const std::vector<std::string_view>& parts : walks) {
    if (parts.empty()) continue;
    const std::optional<uint64_t> frn = walk(names, parts);
    if (!frn || *frn == mft::kRootFrn) continue;
    ++count;
    doomed.insert(*frn);
    folder_named = folder_named || index.find(*frn)->is_dir;
  }
  return count;
}

}  // namespace

uint64_t remove_paths(mft::VolumeIndex& index, std::span<const std::string> paths, unsigned threads) {
  std::unordered_set<uint64_t> doomed;
  bool folder_named = false;
  const uint64_t count = mark_named_rows(index, paths, doomed, folder_named);
  if (folder_named) add_subtrees(index, doomed);
  for (uint64_t frn : doomed) index.apply_delete(frn);
  mft::recount_totals(index, threads);
  return count;
}

}  // namespace files
