#include "core/mft/flags.h"

#include <algorithm>
#include <array>
#include <span>

#include "app/settings.h"
#include "core/text/ascii.h"
#include "core/util/parallel_for.h"

namespace mft {

namespace {

constexpr std::array<std::string_view, 2> kSystemAnywhere = {"node_modules", "library"};
constexpr std::array<std::string_view, 9> kSystemAtRoot = {
    "usr", "bin", "etc", "var", "opt", "sbin", "cores", "system", "private"};
constexpr std::array<std::string_view, 9> kPackageSuffixes = {
    ".app", ".framework", ".bundle", ".kext", ".appex", ".xpc", ".plugin", ".photoslibrary",
    ".imovielibrary"};
constexpr size_t kLongestSystemName = 15;

constexpr uint8_t kNotComputed = 0xFF;

template <size_t N>
bool any_iequals(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::string_view n : names)
    if (text::ascii_iequals(n, name)) return true;
  return false;
}

// The flags of one row, given the flags inherited from its parent and the parent's row (kNone
// when the parent is the root or not in the index).
uint8_t own_flags(const VolumeIndex& index, const Entry& e, uint32_t parent_row, uint8_t inherited,
                  const ExcludedSet& excluded) {
  uint8_t flags = inherited;
  if (is_system_name(index.name(e), e.parent == kRootFrn)) flags |= kFlagSystem;
  if (!(flags & kFlagSystem) && parent_row != FrnMap::kNone && is_package_name(index.name(parent_row)))
    flags |= kFlagSystem;
  if (!excluded.empty() && excluded.contains(e.frn)) flags |= kFlagExcluded;
  return flags;
}

// The memoised climbs of the definition, row by row in row order. Climbs are cut after
// kMaxClimb rows, so this order decides what a row below a longer chain inherits.
std::vector<uint8_t> climb_flags(const VolumeIndex& index, const ExcludedSet& excluded, const TreeLevels& levels) {
  std::vector<uint8_t> flags(index.rows.size(), kNotComputed);
  std::vector<uint32_t> chain;
  chain.reserve(kMaxClimb);
  for (uint32_t start = 0; start < index.rows.size(); ++start) {
    if (flags[start] != kNotComputed) continue;
    // Climb until a row with known flags, the root, a broken chain or the cap.
    uint8_t inherited = 0;
    chain.clear();
    for (uint32_t row = start; row != FrnMap::kNone; row = levels.parent[row]) {
      if (flags[row] != kNotComputed) {
        inherited = flags[row];
        break;
      }
      chain.push_back(row);
      if (chain.size() == kMaxClimb) break;
    }
    // Walk back down, outermost first; each row's flags are inherited by the next.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      inherited = own_flags(index, index.rows[*it], levels.parent[*it], inherited, excluded);
      flags[*it] = inherited;
    }
  }
  return flags;
}

// Parent-first, one level at a time: a row's parent lies one level up, so its flags are final.
std::vector<uint8_t> level_flags(const VolumeIndex& index, const ExcludedSet& excluded, const TreeLevels& levels,
                                 unsigned threads) {
  std::vector<uint8_t> flags(index.rows.size());
  for (size_t d = 0; d < levels.levels(); ++d) {
    for_level_slices(levels, d, threads, [&](std::span<const uint32_t> rows) {
      for (uint32_t row : rows) {
        const uint32_t parent = levels.parent[row];
        flags[row] = own_flags(index, index.rows[row], parent, parent == FrnMap::kNone ? 0 : flags[parent], excluded);
      }
    });
  }
  return flags;
}

}  // namespace

bool is_system_name(std::string_view name, bool at_root) {
  if (name.empty()) return false;
  if (name.front() == '.') return true;
  if (name.size() > kLongestSystemName) return false;
  if (any_iequals(kSystemAnywhere, name)) return true;
  return at_root && any_iequals(kSystemAtRoot, name);
}

bool is_package_name(std::string_view name) {
  for (std::string_view suffix : kPackageSuffixes)
    if (text::ascii_iends_with(name, suffix)) return true;
  return false;
}

std::vector<uint8_t> compute_flags(const VolumeIndex& index, const ExcludedSet& excluded) {
  const unsigned threads = pass_threads(index.rows.size());
  return compute_flags(index, excluded, build_tree_levels(index, threads), threads);
}

std::vector<uint8_t> compute_flags(const VolumeIndex& index, const ExcludedSet& excluded, const TreeLevels& levels,
                                   unsigned threads) {
  return levels.bounded ? level_flags(index, excluded, levels, threads) : climb_flags(index, excluded, levels);
}

ExcludedSet resolve_excluded_frns(const VolumeIndex& index, const std::vector<std::string>& excludes) {
  ExcludedSet set;
  const std::string_view root = index.root;
  for (std::string_view exclude : excludes) {
    if (exclude.size() <= root.size() + 1) continue;
    if (!text::ascii_istarts_with(exclude, root)) continue;
    // The root must end at a separator: /home/bob2/x is not inside the index of /home/bob.
    if (!root.ends_with('/') && exclude[root.size()] != '/' && exclude[root.size()] != '\\') continue;
    std::string_view rest = trim_separators(exclude.substr(root.size()));
    if (index.rows.empty()) continue;
    const std::optional<uint64_t> folder = index.resolve_components(kRootFrn, rest, /*dirs_only=*/true);
    if (folder && *folder != kRootFrn) set.insert(*folder);
  }
  return set;
}

ExcludedSet resolve_excluded_frns(const VolumeIndex& index) {
  return resolve_excluded_frns(index, settings::excludes());
}

void apply_flags(VolumeIndex& index, const ExcludedSet& excluded) {
  const unsigned threads = pass_threads(index.rows.size());
  apply_flags(index, excluded, build_tree_levels(index, threads), threads);
}

void apply_flags(VolumeIndex& index, const ExcludedSet& excluded, const TreeLevels& levels, unsigned threads) {
  const std::vector<uint8_t> flags = compute_flags(index, excluded, levels, threads);
  const size_t chunks = (flags.size() + kSliceRows - 1) / kSliceRows;
  util::parallel_for(chunks, threads, [&](size_t chunk) {
    for (size_t i = chunk * kSliceRows; i < std::min(flags.size(), (chunk + 1) * kSliceRows); ++i) {
      index.rows[i].system = flags[i] & kFlagSystem;
      index.rows[i].excluded = flags[i] & kFlagExcluded;
    }
  });
}

}  // namespace mft
