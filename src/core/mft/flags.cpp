#include "core/mft/flags.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "base/settings.h"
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
// Whether a row is a package, once asked.
constexpr uint8_t kPackageUnknown = 0, kNotPackage = 1, kPackage = 2;

template <size_t N>
bool any_iequals(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::string_view n : names)
    if (text::ascii_iequals(n, name)) return true;
  return false;
}


// The flags of one row, given the flags it inherits from its parent. Whether a folder is a
// package is asked by each of its children, so the answer is kept per row (racing writers store
// the same answer: the passes may ask from many threads), and a folder's name is tested once.
class OwnFlags {
 public:
  OwnFlags(const VolumeIndex& index, const ExcludedSet& excluded, const TreeLevels& levels)
      : index_(index), excluded_(excluded), parent_(levels.parent), packages_(index.rows.size(), kPackageUnknown) {}

  uint8_t of(uint32_t row, uint8_t inherited) {
    const Entry& e = index_.rows[row];
    uint8_t flags = inherited;
    if (is_system_name(index_.name(e), e.parent == kRootFrn)) flags |= kFlagSystem;
    if (!(flags & kFlagSystem) && parent_[row] != FrnMap::kNone && is_package(parent_[row])) flags |= kFlagSystem;
    if (!excluded_.empty() && excluded_.contains(e.frn)) flags |= kFlagExcluded;
    return flags;
  }

 private:
  bool is_package(uint32_t row) {
    std::atomic_ref<uint8_t> known(packages_[row]);
    uint8_t answer = known.load(std::memory_order_relaxed);
    if (answer == kPackageUnknown) {
      answer = is_package_name(index_.name(row)) ? kPackage : kNotPackage;
      known.store(answer, std::memory_order_relaxed);
    }
    return answer == kPackage;
  }

  const VolumeIndex& index_;
  const ExcludedSet& excluded_;
  const util::BigArray<uint32_t>& parent_;
  std::vector<uint8_t> packages_;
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
  FlagClimber(const TreeLevels& levels, OwnFlags& own, std::vector<uint8_t>& flags)
      : parent_(levels.parent), own_(own), flags_(flags) {
    chain_.reserve(kMaxClimb);
  }

  // The flags of start, settled with those of the rows above it.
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
      if (chain_.size() == kMaxClimb) break;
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
  OwnFlags& own_;
  std::vector<uint8_t>& flags_;
  std::vector<uint32_t> chain_;
};

void mark(Entry& e, uint8_t flags) {
  e.system = flags & kFlagSystem;
  e.excluded = flags & kFlagExcluded;
}

// The flags of every row; rows to `mark` (the index's own, or none) take them too: a leaf as soon
// as it is settled, the others once every row is (until then the climbs read their names, which
// share a byte with the flags; a leaf's name is read by its own climb alone).
std::vector<uint8_t> find_flags(const VolumeIndex& index, const ExcludedSet& excluded, const TreeLevels& levels,
                                unsigned threads, Rows* marked) {
  const size_t n = index.rows.size();
  std::vector<uint8_t> flags(n, kNotComputed);
  OwnFlags own(index, excluded, levels);
  // One thread takes the slices in order, so that unbounded climbs run in row order.
  for_slices(n, levels.bounded ? threads : 1, [&](size_t begin, size_t end) {
    FlagClimber climber(levels, own, flags);
    for (size_t row = begin; row < end; ++row) {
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
  return find_flags(index, excluded, levels, threads, nullptr);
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
  find_flags(index, excluded, levels, threads, &index.rows);
  index.note_change();
}

}  // namespace mft
