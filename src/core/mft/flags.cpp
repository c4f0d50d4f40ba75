#include "core/mft/flags.h"

#include <array>

#include "app/settings.h"
#include "core/text/ascii.h"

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

// The flags of one row, given the flags inherited from its parent.
uint8_t own_flags(const VolumeIndex& index, const Entry& e, uint8_t inherited, const ExcludedSet& excluded) {
  uint8_t flags = inherited;
  const bool at_root = e.parent == kRootFrn;
  if (is_system_name(index.name(e), at_root)) flags |= kFlagSystem;
  if (!(flags & kFlagSystem) && !at_root) {
    const Entry* parent = index.find(e.parent);
    if (parent && is_package_name(index.name(*parent))) flags |= kFlagSystem;
  }
  if (!excluded.empty() && excluded.contains(e.frn)) flags |= kFlagExcluded;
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
  std::vector<uint8_t> flags(index.rows.size(), kNotComputed);
  std::vector<uint32_t> chain;
  chain.reserve(kMaxClimb);
  const bool no_map = index.frn_index.empty();

  for (uint32_t start = 0; start < index.rows.size(); ++start) {
    if (flags[start] != kNotComputed) continue;
    // Climb until a row with known flags, the root, a broken chain or the cap.
    uint8_t inherited = 0;
    chain.clear();
    for (uint32_t row = start;;) {
      if (no_map) {
        chain.push_back(row);
        break;
      }
      if (flags[row] != kNotComputed) {
        inherited = flags[row];
        break;
      }
      chain.push_back(row);
      const uint64_t parent = index.rows[row].parent;
      if (parent == kRootFrn || chain.size() == kMaxClimb) break;
      const uint32_t parent_row = index.frn_index.find(parent);
      if (parent_row == FrnMap::kNone) break;
      row = parent_row;
    }
    // Walk back down, outermost first; each row's flags are inherited by the next.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      inherited = own_flags(index, index.rows[*it], inherited, excluded);
      flags[*it] = inherited;
    }
  }
  return flags;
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
  const std::vector<uint8_t> flags = compute_flags(index, excluded);
  for (size_t i = 0; i < flags.size(); ++i) {
    index.rows[i].system = flags[i] & kFlagSystem;
    index.rows[i].excluded = flags[i] & kFlagExcluded;
  }
}

}  // namespace mft
