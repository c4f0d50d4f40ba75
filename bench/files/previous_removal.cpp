/*
 * Removes a batch of paths from a volume index by an older method and records the seconds of each
 * step in Phases. remove_paths splits every path below the index root into components, then builds
 * ChildNames, a map of (parent frn, lower-case name) over the live rows whose names occur among
 * those components. Each path is walked from the root through that map. Only when a named row is a
 * folder does add_subtrees climb every live row to add the rows beneath it; each doomed frn then
 * gets apply_delete, and the totals are recounted. ChildNames holds references into the index, so
 * the index must not change while it is in use.
 */
#include "previous_removal.h"

#include <chrono>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/mft/totals.h"
#include "base/text/ascii.h"
#include "base/text/lower.h"

namespace bench_previous {

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// With is_transparent and std::equal_to<>, NameSet::contains can take a string_view without
// building a std::string.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
};
using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

class ChildNames {
 public:
  ChildNames(const mft::VolumeIndex& index, const NameSet& wanted) : index_(index) {
    for (uint32_t row = 0; row < index.rows.size(); ++row) {
      if (index.rows[row].deleted) continue;
      const std::string_view lower = index.lower_name(row);
      if (!wanted.contains(lower)) continue;
      const Key key{index.rows[row].parent, lower};
      // folded_ ends up holding the last live row seen for each key. Once a key repeats, shared_
      // holds every row with that key, and the first row is added when the second arrives. For
      // example, rows 4 "Docs" and 9 "docs" under one parent give folded_ → 9 and shared_ → 4 and
      // 9.
      const auto [it, added] = folded_.try_emplace(key, row);
      if (added) continue;
      if (!shared_.contains(key)) shared_.emplace(key, it->second);
      shared_.emplace(key, row);
      it->second = row;
    }
  }

  // Among rows that share the folded key, prefers one whose name matches exactly. Otherwise it
  // returns the last row seen, so "DOCS" under a parent with "Docs" and "docs" resolves to the
  // later row.
  std::optional<uint64_t> find(uint64_t parent, std::string_view name) const {
    const std::string lower = text::lower(name);
    const Key key{parent, lower};
    const auto it = folded_.find(key);
    if (it == folded_.end()) return std::nullopt;
    const auto [first, last] = shared_.equal_range(key);
    for (auto candidate = first; candidate != last; ++candidate)
      if (index_.name(candidate->second) == name) return index_.rows[candidate->second].frn;
    return index_.rows[it->second].frn;
  }

 private:
  using Key = std::pair<uint64_t, std::string_view>;
  struct KeyHash {
    size_t operator()(const Key& key) const {
      return std::hash<std::string_view>()(key.second) ^ (std::hash<uint64_t>()(key.first) * 0x9e3779b97f4a7c15ULL);
    }
  };

  const mft::VolumeIndex& index_;
  std::unordered_map<Key, uint32_t, KeyHash> folded_;
  std::unordered_multimap<Key, uint32_t, KeyHash> shared_;
};

bool is_separator(char c) { return c == '/' || c == '\\'; }

std::string_view trim_separators(std::string_view path) {
  while (!path.empty() && is_separator(path.front())) path.remove_prefix(1);
  while (!path.empty() && is_separator(path.back())) path.remove_suffix(1);
  return path;
}

// The root match ignores ASCII case. With root /home/bench, the path /home/bench/a/b/ gives a/b.
// Both /home/bench itself and /home/benchx/a give an empty view, because the character after the
// root must be a separator unless the root already ends in one.
std::string_view rest_below_root(std::string_view path, std::string_view root) {
  while (!path.empty() && is_separator(path.back())) path.remove_suffix(1);
  if (path.size() <= root.size() || !text::ascii_istarts_with(path, root)) return {};
  const bool root_ends_in_separator = !root.empty() && is_separator(root.back());
  if (!root_ends_in_separator && !is_separator(path[root.size()])) return {};
  return trim_separators(path.substr(root.size()));
}

// Consecutive separators yield an empty component: a//b gives a, an empty part, then b.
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

// Stops with nullopt at the first component that has no child under the current frn. An empty list
// returns the root frn, which the caller skips.
std::optional<uint64_t> walk(const ChildNames& names, const std::vector<std::string_view>& parts) {
  uint64_t frn = mft::kRootFrn;
  for (std::string_view part : parts) {
    const std::optional<uint64_t> child = names.find(frn, part);
    if (!child) return std::nullopt;
    frn = *child;
  }
  return frn;
}

// Climbs parents until it reaches a decided row, a doomed frn, the root or a missing parent; every
// row on that chain takes the same answer, so no row is climbed twice. Meeting a row still marked
// kClimbing means a cycle within the current climb, and the chain is treated as outside.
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

}  // namespace

uint64_t remove_paths(mft::VolumeIndex& index, std::span<const std::string> paths, unsigned threads, Phases& phases) {
  Clock::time_point start = Clock::now();
  std::vector<std::vector<std::string_view>> walks;
  NameSet wanted;
  for (const std::string& path : paths) {
    walks.push_back(components(rest_below_root(path, index.root)));
    for (std::string_view part : walks.back()) wanted.insert(text::lower(part));
  }
  const ChildNames names(index, wanted);
  phases.names = since(start);

  start = Clock::now();
  std::unordered_set<uint64_t> doomed;
  bool folder_named = false;
  uint64_t count = 0;
  for (const std::vector<std::string_view>& parts : walks) {
    if (parts.empty()) continue;
    const std::optional<uint64_t> frn = walk(names, parts);
    if (!frn || *frn == mft::kRootFrn) continue;
    // Counts resolved paths rather than rows, so a path given twice counts twice while its row is
    // removed only once.
    ++count;
    doomed.insert(*frn);
    folder_named = folder_named || index.find(*frn)->is_dir;
  }
  phases.walk = since(start);

  start = Clock::now();
  // The full climb runs only when some named row is a folder; a batch made only of files skips it.
  if (folder_named) add_subtrees(index, doomed);
  phases.subtrees = since(start);

  start = Clock::now();
  for (uint64_t frn : doomed) index.apply_delete(frn);
  phases.tombstones = since(start);

  start = Clock::now();
  // apply_delete runs once per frn in unordered order, and the folder totals are rebuilt only
  // here, after all rows are tombstoned.
  mft::recount_totals(index, threads);
  phases.recount = since(start);
  return count;
}

}  // namespace bench_previous
