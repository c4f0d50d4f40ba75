/*
 * Maps each (parent, lower-case name) key to the last row given for it. Keys held by several rows
 * also keep every one of those rows in a multimap. find tries those rows for a byte-exact name
 * first, and otherwise returns the mapped row with exact set by comparing its name.
 */
#include "features/files/child_names.h"

#include "base/text/lower.h"

namespace files {

ChildNames::ChildNames(const mft::VolumeIndex& index, std::span<const uint32_t> rows) : index_(index) {
  for (uint32_t row : rows) {
    const Key key{index.rows[row].parent, index.lower_name(row)};
    const auto [it, added] = folded_.try_emplace(key, row);
    if (added) continue;
    // The earlier row enters shared_ once, at the first duplicate; for example, rows 5 and 9 give
    // folded_ 9 and shared_ {5, 9}.
    if (!shared_.contains(key)) shared_.emplace(key, it->second);
    shared_.emplace(key, row);
    it->second = row;
  }
}

std::optional<ChildNames::Child> ChildNames::find(uint64_t parent, std::string_view name) const {
  const std::string lower = text::lower(name);
  const Key key{parent, lower};
  const auto it = folded_.find(key);
  if (it == folded_.end()) return std::nullopt;
  const auto [first, last] = shared_.equal_range(key);
  for (auto candidate = first; candidate != last; ++candidate)
    if (index_.name(candidate->second) == name) return Child{index_.rows[candidate->second].frn, true};
  return Child{index_.rows[it->second].frn, index_.name(it->second) == name};
}

}  // namespace files
