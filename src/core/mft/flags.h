// The system and excluded flags of rows.
//
// A row is system when it or an ancestor has a system name, or when it lies inside a package
// folder (the package itself is not system). A row is excluded when it or an ancestor is a folder
// named by the user's excludes. Flags are computed over whole indexes in linear passes, both by
// the finishing pass and when the excludes change: by memoised climbs, on several threads when
// every chain is within the climb cap, else one at a time in row order (there the climb order
// decides the result, see tree_levels.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/mft/tree_levels.h"
#include "core/mft/volume_index.h"

namespace mft {

inline constexpr uint8_t kFlagSystem = 1;
inline constexpr uint8_t kFlagExcluded = 2;

using ExcludedSet = std::unordered_set<uint64_t>;

// Hidden names: dot-names anywhere; node_modules and library anywhere; a few top-level system
// folders directly under the index root. ASCII letters compare without case.
bool is_system_name(std::string_view name, bool at_root);

// Bundle-like folders whose contents are system (Tools.app, Foo.framework, ...).
bool is_package_name(std::string_view name);

// One flag byte per row of the index, in row order (tombstones included): bit 0 system, bit 1
// excluded. Climbs go through frn_index and stop after 129 rows.
std::vector<uint8_t> compute_flags(const VolumeIndex& index, const ExcludedSet& excluded);
// The same over the shape already built for this index, on up to `threads` threads.
std::vector<uint8_t> compute_flags(const VolumeIndex& index, const ExcludedSet& excluded, const TreeLevels& levels,
                                   unsigned threads);

// The folders of the index that the excludes name. Each exclude is a path as the user wrote it
// (older settings hold them lower-cased); it applies when it lies strictly below the root and is
// resolved as every path is (path_lookup.h): it names the folder it matches byte for byte, and
// a folder it matches only ignoring case where none matches exactly, so "Qx" never hides its
// sibling "qx" while an old "/home/ann/music" still hides "/home/Ann/Music". A folded match
// counts only where the disk agrees (base/path/folded_stand_in.h): an entry that names a folder
// of its own there, a case sibling in another location or outside every one, hides only that.
ExcludedSet resolve_excluded_frns(const VolumeIndex& index, const std::vector<std::string>& excludes);
// The same with the current excludes of the settings (the one place the index model reads
// application settings: every finishing pass applies the user's excludes).
ExcludedSet resolve_excluded_frns(const VolumeIndex& index);

// Writes compute_flags of these excludes into every row's system and excluded fields.
void apply_flags(VolumeIndex& index, const ExcludedSet& excluded);
void apply_flags(VolumeIndex& index, const ExcludedSet& excluded, const TreeLevels& levels, unsigned threads);

}  // namespace mft
