#include "core/mft/path_lookup.h"

#include <algorithm>
#include <bitset>
#include <string>
#include <unordered_map>

#include "base/path/folded_stand_in.h"
#include "base/path/path_rules.h"
#include "base/text/lower.h"
#include "core/mft/tree_levels.h"

namespace mft {

namespace {

// One path asked for: its names below the root, as given and in lower case.
struct Wanted {
  paths::Match root = paths::Match::kNone;  // how the index's root holds the path
  std::vector<std::string> names;
  std::vector<std::string> lower;
};

Wanted wanted_in(const VolumeIndex& index, std::string_view path) {
  Wanted wanted;
  const std::string normal = paths::is_normal(path) ? std::string(path) : paths::normal(path);
  if (!normal.starts_with('/')) return wanted;
  wanted.root = paths::match_inside_or_equal(normal, index.root);
  if (wanted.root == paths::Match::kNone) return wanted;
  // "/" folds to itself and no character folds into one that holds it, so a root that holds the
  // path, ignoring case or not, is its first components.
  const std::vector<std::string_view> names = paths::components(normal);
  for (size_t at = paths::components(index.root).size(); at < names.size(); ++at) {
    wanted.names.emplace_back(names[at]);
    wanted.lower.push_back(text::lower(names[at]));
  }
  return wanted;
}

// A test that nearly every name of a disk fails at the cost of one bit: a name passes when a
// wanted name has its length, first and last byte (up to a collision of their hash).
class NameFilter {
 public:
  void add(std::string_view name) { bits_.set(slot(name)); }
  bool may_hold(std::string_view name) const { return bits_.test(slot(name)); }

 private:
  static constexpr unsigned kBitsLog = 16;
  static size_t slot(std::string_view name) {
    uint64_t h = name.size();
    if (!name.empty()) h = (h << 16) | (uint64_t(uint8_t(name.front())) << 8) | uint8_t(name.back());
    return size_t((h * 0x9E3779B97F4A7C15ULL) >> (64 - kBitsLog));
  }
  std::bitset<size_t{1} << kBitsLog> bits_;
};

// The row one step up the chain, or FrnMap::kNone at the root or where the chain breaks.
uint32_t parent_row(const VolumeIndex& index, uint32_t row) {
  const uint64_t parent = index.rows[row].parent;
  return parent == kRootFrn ? FrnMap::kNone : index.frn_index.find(parent);
}

// Whether the chain of `row` (whose lower-case name is the wanted last one) carries the wanted
// names in lower case, one folder each, and ends at the root. Looping chains end by the count.
bool chain_matches(const VolumeIndex& index, uint32_t row, const Wanted& wanted) {
  for (size_t depth = wanted.lower.size() - 1; depth > 0; --depth) {
    if (index.rows[row].parent == kRootFrn) return false;
    row = index.frn_index.find(index.rows[row].parent);
    if (row == FrnMap::kNone || index.lower_name(row) != wanted.lower[depth - 1]) return false;
  }
  return index.rows[row].parent == kRootFrn;
}

// For a matching chain: whether each name is exact, from the outermost.
std::vector<bool> exact_names(const VolumeIndex& index, uint32_t row, const Wanted& wanted) {
  std::vector<bool> exact(wanted.names.size());
  for (size_t depth = wanted.names.size(); depth > 0; --depth, row = parent_row(index, row))
    exact[depth - 1] = index.name(row) == wanted.names[depth - 1];
  return exact;
}

// The choice among the rows whose chains match (see the header): the lexicographically greatest
// exactness from the root, none when two share it.
std::optional<VolumeIndex::Resolved> choose(const VolumeIndex& index, const Wanted& wanted,
                                            std::span<const uint32_t> rows, bool dirs_only) {
  std::optional<uint32_t> best;
  std::vector<bool> best_exact;
  bool tied = false;
  for (uint32_t row : rows) {
    if (dirs_only && !index.rows[row].is_dir) continue;
    std::vector<bool> exact = exact_names(index, row, wanted);
    if (!best || exact > best_exact) {
      best = row;
      best_exact = std::move(exact);
      tied = false;
    } else if (exact == best_exact) {
      tied = true;
    }
  }
  if (!best || tied) return std::nullopt;
  const bool all_exact = wanted.root == paths::Match::kExact && std::ranges::all_of(best_exact, std::identity{});
  return VolumeIndex::Resolved{index.rows[*best].frn, all_exact ? paths::Match::kExact : paths::Match::kFolded};
}

struct Hit {
  uint32_t wanted = 0;
  uint32_t row = 0;
};

// Every (path, row) whose chain matches, grouped by path, each group in ascending row order.
std::vector<std::vector<uint32_t>> matching_rows(const VolumeIndex& index, std::span<const Wanted> wanted,
                                                 unsigned threads) {
  std::unordered_map<std::string_view, std::vector<uint32_t>> ending_in;  // by lower-case last name
  NameFilter last_names;
  for (uint32_t at = 0; at < wanted.size(); ++at) {
    if (wanted[at].lower.empty()) continue;
    ending_in[wanted[at].lower.back()].push_back(at);
    last_names.add(wanted[at].lower.back());
  }
  std::vector<std::vector<uint32_t>> rows(wanted.size());
  if (ending_in.empty()) return rows;

  const size_t count = index.rows.size();
  std::vector<std::vector<Hit>> found((count + kSliceRows - 1) / kSliceRows);
  for_slices(count, threads, [&](size_t begin, size_t end) {
    std::vector<Hit>& hits = found[begin / kSliceRows];
    for (size_t row = begin; row < end; ++row) {
      const std::string_view name = index.lower_name(uint32_t(row));
      if (!last_names.may_hold(name)) continue;
      const auto ending = ending_in.find(name);
      if (ending == ending_in.end() || index.rows[row].deleted) continue;
      for (uint32_t at : ending->second)
        if (chain_matches(index, uint32_t(row), wanted[at])) hits.push_back({at, uint32_t(row)});
    }
  });
  for (const std::vector<Hit>& slice : found)
    for (const Hit& hit : slice) rows[hit.wanted].push_back(hit.row);
  return rows;
}

}  // namespace

std::vector<std::optional<VolumeIndex::Resolved>> resolve_paths(const VolumeIndex& index,
                                                                std::span<const std::string_view> paths,
                                                                bool dirs_only, unsigned threads) {
  std::vector<Wanted> wanted;
  wanted.reserve(paths.size());
  for (std::string_view path : paths) wanted.push_back(wanted_in(index, path));
  const std::vector<std::vector<uint32_t>> rows = matching_rows(index, wanted, threads);
  std::vector<std::optional<VolumeIndex::Resolved>> answers(wanted.size());
  for (size_t at = 0; at < wanted.size(); ++at) {
    if (wanted[at].root == paths::Match::kNone) continue;
    if (wanted[at].names.empty()) {
      answers[at] = VolumeIndex::Resolved{kRootFrn, wanted[at].root};
    } else {
      answers[at] = choose(index, wanted[at], rows[at], dirs_only);
    }
  }
  return answers;
}

bool folded_row_stands_in(const VolumeIndex& index, const VolumeIndex::Resolved& found, std::string_view asked) {
  return paths::folded_match_stands_in(std::string(asked), index.path_of_frn(found.frn));
}

}  // namespace mft
