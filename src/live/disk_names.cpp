/*
 * Keeps the learned bytes of lossy row names and builds folder paths below the root from them.
 * Each row falls back to its index spelling where no listing taught its bytes.
 */
#include "live/disk_names.h"

#include <vector>

#include "base/path/path_rules.h"

namespace monitor_mac {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
constexpr size_t kMaxDepth = 4096;                         // ends a chain that loops back on itself

}  // namespace

bool may_be_lossy(std::string_view spelled) { return spelled.find(kReplacement) != std::string_view::npos; }

std::string_view disk_name(const mft::VolumeIndex& index, const DiffState& state, const mft::Entry& e) {
  // The empty check skips the hash lookup while no lossy name was learned.
  if (!state.disk_names.empty()) {
    const auto it = state.disk_names.find(e.frn);
    if (it != state.disk_names.end()) return it->second;
  }
  return index.name(e);
}

bool knows_disk_name(const DiffState& state, uint64_t frn) { return state.disk_names.contains(frn); }

void learn_disk_name(DiffState& state, uint64_t frn, std::string_view raw, std::string_view spelled) {
  // A name that matches its spelling needs no entry, and one learned earlier for the frn is
  // dropped.
  if (raw != spelled)
    state.disk_names.insert_or_assign(frn, std::string(raw));
  else if (!state.disk_names.empty())
    state.disk_names.erase(frn);
}

std::optional<std::string> disk_rest_of(const mft::VolumeIndex& index, const DiffState& state, uint64_t frn) {
  std::vector<std::string_view> names;  // innermost first
  for (uint64_t at = frn; at != mft::kRootFrn; ) {
    const mft::Entry* e = index.find(at);
    // A missing row, or a chain of kMaxDepth links (a loop), yields none rather than a path.
    if (!e || names.size() == kMaxDepth) return std::nullopt;
    names.push_back(disk_name(index, state, *e));
    at = e->parent;
  }
  std::string rest;
  // Joins outermost first, so names {"b","a"} give "a/b"; the root gives an empty string.
  for (size_t i = names.size(); i-- > 0;) paths::append_joined(rest, names[i]);
  return rest;
}

}  // namespace monitor_mac
