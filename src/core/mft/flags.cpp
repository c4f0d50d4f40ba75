#include "core/mft/flags.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "base/path/folded_stand_in.h"
#include "base/settings.h"
#include "core/mft/path_lookup.h"
#include "base/text/ascii.h"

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
// Kept with a folder's flags while they are found, for its children: it is a package. A child so
// learns all it inherits from one byte of its parent.
constexpr uint8_t kFlagPackage = 4;
// Parents lie anywhere: their flags are fetched this many rows ahead.
constexpr size_t kAhead = 16;

template <size_t N>
bool any_iequals(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::string_view n : names)
    if (text::ascii_iequals(n, name)) return true;
  return false;
}


// The flags of one row, given what it inherits from its parent (the parent's flags, with
// kFlagPackage where the parent is a package); with kFlagPackage where the row is a package
// folder with children.
class OwnFlags {
 public:
  OwnFlags(const VolumeIndex& index, const ExcludedSet& excluded, const TreeLevels& levels)
      : index_(index), excluded_(excluded), has_children_(levels.has_children) {}

  uint8_t of(uint32_t row, uint8_t inherited) const {
    const Entry& e = index_.rows[row];
    const std::string_view name = index_.name(e);
    uint8_t flags = inherited & (kFlagSystem | kFlagExcluded);
    if (is_system_name(name, e.parent == kRootFrn) || (inherited & kFlagPackage)) flags |= kFlagSystem;
    if (!excluded_.empty() && excluded_.contains(e.frn)) flags |= kFlagExcluded;
    if (has_children_[row] && is_package_name(name)) flags |= kFlagPackage;
    return flags;
  }

  // kFlagPackage where the row (a parent) is a package, else nothing.
  uint8_t package_of(uint32_t row) const { return is_package_name(index_.name(row)) ? kFlagPackage : 0; }

 private:
  const VolumeIndex& index_;
  const ExcludedSet& excluded_;
  const util::BigArray<uint8_t>& has_children_;
};

// The memoised climbs of the definition: from `start`, climb until a row with known flags, the
// root, a broken chain or the cap, then walk back down, outermost first, each row's flags
// inherited by the next. Climbs are cut after kMaxClimb rows, so where a chain is longer the
// order of the climbs decides what a row below it inherits: they then run one at a time in row
// order. Within the cap a row's flags follow from its parent's alone, so climbs may run on many
// threads at once, in any order: as with the depths (tree_levels.cpp), every byte written is the
// row's one true value, and racing writers store the same byte.
class FlagClimber {
 public:
  FlagClimber(const TreeLevels& levels, const OwnFlags& own, std::vector<uint8_t>& flags)
      : parent_(levels.parent), own_(own), flags_(flags) {
    chain_.reserve(kMaxClimb);
  }

  // The flags of start (with kFlagPackage), settled with those of the rows above it.
  uint8_t settle(uint32_t start) {
    if (const uint8_t known = load(start); known != kNotComputed) return known;
    uint8_t inherited = 0;
    chain_.clear();
    for (uint32_t row = start; row != FrnMap::kNone; row = parent_[row]) {
      if (const uint8_t known = load(row); known != kNotComputed) {
        inherited = known;
        break;
      }
      chain_.push_back(row);
      if (chain_.size() == kMaxClimb) {
        // Cut: nothing is inherited past the cap, but a row inside a package is system still.
        if (parent_[row] != FrnMap::kNone) inherited = own_.package_of(parent_[row]);
        break;
      }
    }
    for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
      inherited = own_.of(*it, inherited);
      std::atomic_ref<uint8_t>(flags_[*it]).store(inherited, std::memory_order_relaxed);
    }
    return inherited;
  }

 private:
  uint8_t load(uint32_t row) const {
    return std::atomic_ref<uint8_t>(flags_[row]).load(std::memory_order_relaxed);
  }

  const util::BigArray<uint32_t>& parent_;
  const OwnFlags& own_;
  std::vector<uint8_t>& flags_;
  std::vector<uint32_t> chain_;
};

void mark(Entry& e, uint8_t flags) {
  e.system = flags & kFlagSystem;
  e.excluded = flags & kFlagExcluded;
}

// The flags of every row, with kFlagPackage; rows to `mark` (the index's own, or none) take them
// too: a leaf as soon as it is settled, the others once every row is (until then the climbs read
// their names, which share a byte with the flags; a leaf's name is read by its own climb alone).
std::vector<uint8_t> find_flags(const VolumeIndex& index, const ExcludedSet& excluded, const TreeLevels& levels,
                                unsigned threads, Rows* marked) {
  const size_t n = index.rows.size();
  std::vector<uint8_t> flags(n, kNotComputed);
  const OwnFlags own(index, excluded, levels);
  // One thread takes the slices in order, so that unbounded climbs run in row order.
  for_slices(n, levels.bounded ? threads : 1, [&](size_t begin, size_t end) {
    FlagClimber climber(levels, own, flags);
    for (size_t row = begin; row < end; ++row) {
      if (row + kAhead < end)
        if (const uint32_t parent = levels.parent[row + kAhead]; parent != FrnMap::kNone) __builtin_prefetch(&flags[parent]);
      const uint8_t found = climber.settle(uint32_t(row));
      if (marked && !levels.has_children[row]) mark((*marked)[row], found);
    }
  });
  if (marked)
    for_slices(n, threads, [&](size_t begin, size_t end) {
      for (size_t row = begin; row < end; ++row)
        if (levels.has_children[row]) mark((*marked)[row], flags[row]);
    });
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
  std::vector<uint8_t> flags = find_flags(index, excluded, levels, threads, nullptr);
  for (uint8_t& f : flags) f &= kFlagSystem | kFlagExcluded;
  return flags;
}

ExcludedSet resolve_excluded_frns(const VolumeIndex& index, const std::vector<std::string>& excludes) {
  if (index.rows.empty()) return {};
  // An entry no longer than the root and one byte names nothing below it: so under "/" a
  // top-level folder of one letter is never excluded, as the list has always held.
  std::vector<std::string_view> entries;
  for (const std::string& exclude : excludes)
    if (exclude.size() > index.root.size() + 1) entries.push_back(exclude);
  ExcludedSet set;
  const std::vector<std::optional<VolumeIndex::Resolved>> folders =
      resolve_paths(index, entries, /*dirs_only=*/true, pass_threads(index.rows.size()));
  for (size_t i = 0; i < folders.size(); ++i) {
    const std::optional<VolumeIndex::Resolved>& folder = folders[i];
    if (!folder || folder->frn == kRootFrn) continue;
    // An entry that names a folder of its own on disk (a case sibling of this index's folder, in
    // another location or not indexed at all) hides that folder only, never this one.
    if (folder->how == paths::Match::kFolded &&
        !paths::folded_match_stands_in(std::string(entries[i]), index.path_of_frn(folder->frn)))
      continue;
    set.insert(folder->frn);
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
  find_flags(index, excluded, levels, threads, &index.rows);
  index.note_change();
}

}  // namespace mft
