#include "features/files/walk_rows.h"

#include <algorithm>
#include <bitset>
#include <unordered_map>
#include <unordered_set>

#include "core/mft/tree_levels.h"
#include "core/mft/u64_map.h"
#include "base/text/lower.h"
#include "core/util/parallel_for.h"

namespace files {

namespace {

// Lower-case names, looked up by view without a copy.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
};
using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

// Runs visit(row, found) for every live row on up to `threads` threads, each slice of rows with a
// `found` of its own, and gives what the slices found in row order.
template <typename T, typename Visit>
std::vector<T> gather_from_live_rows(const mft::VolumeIndex& index, unsigned threads, const Visit& visit) {
  const size_t rows = index.rows.size(), slices = (rows + mft::kSliceRows - 1) / mft::kSliceRows;
  std::vector<std::vector<T>> found(slices);
  util::parallel_for(slices, threads, [&](size_t slice) {
    const size_t end = std::min(rows, (slice + 1) * mft::kSliceRows);
    for (size_t row = slice * mft::kSliceRows; row < end; ++row)
      if (!index.rows[row].deleted) visit(uint32_t(row), found[slice]);
  });
  std::vector<T> all;
  for (const std::vector<T>& part : found) all.insert(all.end(), part.begin(), part.end());
  return all;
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

// Whether the parent chain above `row` (which carries the walk's last name) carries the walk's
// other names in order and ends at the root; the frns of the folders passed are appended to
// `passed`, and taken off again when it does not. A row with frn 5 is a row like any other here,
// as it is to the walk from the root.
bool chain_matches(const mft::VolumeIndex& index, uint32_t row, const Walk& walk, std::vector<uint64_t>& passed) {
  const size_t before = passed.size();
  for (size_t depth = walk.lower.size() - 1; depth > 0 && row != mft::FrnMap::kNone; --depth) {
    const uint64_t parent = index.rows[row].parent;
    row = index.frn_index.find(parent);
    if (row != mft::FrnMap::kNone && index.lower_name(row) == walk.lower[depth - 1]) passed.push_back(parent);
    else row = mft::FrnMap::kNone;
  }
  if (row != mft::FrnMap::kNone && index.rows[row].parent == mft::kRootFrn) return true;
  passed.resize(before);
  return false;
}

}  // namespace

Walk make_walk(std::vector<std::string_view> parts) {
  Walk walk{std::move(parts), {}};
  for (std::string_view part : walk.parts) walk.lower.push_back(text::lower(part));
  return walk;
}

std::vector<uint32_t> rows_on_walks(const mft::VolumeIndex& index, std::span<const Walk> walks, unsigned threads) {
  std::unordered_map<std::string_view, std::vector<const Walk*>> ending_in;  // by lower-case last name
  NameFilter last_names;
  NameSet names;
  for (const Walk& walk : walks) {
    if (walk.lower.empty()) continue;
    ending_in[walk.lower.back()].push_back(&walk);
    last_names.add(walk.lower.back());
    names.insert(walk.lower.begin(), walk.lower.end());
  }
  if (ending_in.empty()) return {};

  const std::vector<uint64_t> passed =
      gather_from_live_rows<uint64_t>(index, threads, [&](uint32_t row, std::vector<uint64_t>& found) {
        const std::string_view name = index.lower_name(row);
        if (!last_names.may_hold(name)) return;
        const auto ending = ending_in.find(name);
        if (ending == ending_in.end()) return;
        for (const Walk* walk : ending->second) chain_matches(index, row, *walk, found);
      });
  mft::U64Map<uint8_t> folders;  // the root and the folders passed; the values are not used
  folders[mft::kRootFrn] = 1;
  for (uint64_t folder : passed) folders[folder] = 1;
  return gather_from_live_rows<uint32_t>(index, threads, [&](uint32_t row, std::vector<uint32_t>& found) {
    if (folders.contains(index.rows[row].parent) && names.contains(index.lower_name(row))) found.push_back(row);
  });
}

}  // namespace files
