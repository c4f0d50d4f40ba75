#include "core/mft/volume_index.h"

#include <algorithm>
#include <atomic>

#include "base/page_path.h"
#include "core/mft/path_lookup.h"
#include "core/mft/tree_levels.h"
#include "base/text/lower.h"

namespace mft {

namespace {
constexpr std::string_view kOrphan = "<orphan>";
}  // namespace

void VolumeIndex::note_change() {
  static std::atomic<uint64_t> last_stamp{0};
  change_stamp = last_stamp.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::string_view VolumeIndex::lower_name(uint32_t row) const {
  size_t begin = name_offsets[row];
  size_t end = (row + 1 < name_offsets.size()) ? name_offsets[row + 1] - 1 : name_blob.size() - 1;
  return std::string_view(name_blob).substr(begin, end - begin);
}

namespace {

// The names from a row up to the root, innermost first; cut when the root was not reached
// within kMaxPathNames names.
struct NameChain {
  std::string_view names[kMaxPathNames];
  size_t depth = 0;
  bool cut = false;
};

// Fills chain for frn (not the root), with kOrphan where the parent chain breaks. The cap also
// ends a chain that loops back on itself. Stops and answers false once the root and the names
// so far hold more than `budget` bytes, which only a path longer than budget can (the path
// starts with the root, or with the shorter cut mark in its place).
bool collect_chain(const VolumeIndex& index, uint64_t frn, NameChain& chain, size_t budget) {
  size_t bytes = std::min(index.root.size(), platform::kCutPathMark.size());
  for (uint64_t cur = frn; chain.depth < kMaxPathNames;) {
    const Entry* e = index.find(cur);
    const std::string_view name = e ? index.name(*e) : kOrphan;
    chain.names[chain.depth++] = name;
    bytes += name.size();
    if (bytes > budget) return false;
    if (!e || e->parent == kRootFrn) return true;
    cur = e->parent;
  }
  chain.cut = true;
  return true;
}

// Hands the pieces of the path to on_piece in order: the root, then for each name from the
// outermost in a "/" where the text so far is empty or does not end in one, and the name.
// A cut chain starts with the mark in place of the root.
template <typename OnPiece>
void join_chain(const std::string& root, NameChain& chain, OnPiece on_piece) {
  const std::string_view start = chain.cut ? platform::kCutPathMark : std::string_view(root);
  on_piece(start);
  bool empty = start.empty();
  bool ends_in_separator = !empty && start.back() == '/';
  while (chain.depth > 0) {
    if (empty || !ends_in_separator) on_piece(std::string_view("/"));
    const std::string_view name = chain.names[--chain.depth];
    on_piece(name);
    empty = false;
    ends_in_separator = name.empty() || name.back() == '/';
  }
}

}  // namespace

std::string VolumeIndex::path_of_frn(uint64_t frn) const {
  frn &= kPathFrnBits;
  if (frn == kRootFrn) return root;
  NameChain chain;
  collect_chain(*this, frn, chain, SIZE_MAX);
  std::string path;
  path.reserve(root.size() + 64);
  join_chain(root, chain, [&](std::string_view piece) { path.append(piece); });
  return path;
}

size_t VolumeIndex::path_length_of_frn(uint64_t frn, size_t cap) const {
  frn &= kPathFrnBits;
  if (frn == kRootFrn) return root.size();
  NameChain chain;
  if (!collect_chain(*this, frn, chain, cap)) return cap + 1;
  size_t length = 0;
  join_chain(root, chain, [&](std::string_view piece) { length += piece.size(); });
  return length;
}

std::optional<VolumeIndex::Resolved> VolumeIndex::resolve(std::string_view path, bool dirs_only) const {
  const std::string_view one[] = {path};
  return resolve_paths(*this, one, dirs_only, pass_threads(rows.size())).front();
}

uint32_t VolumeIndex::append_row(Entry e, std::string_view name_text) {
  const uint32_t row = uint32_t(rows.size());
  const size_t lower_at = name_blob.size();
  name_offsets.push_back(uint32_t(lower_at));
  name_blob.append(text::lower(name_text));
  std::string_view lower = std::string_view(name_blob).substr(lower_at);
  e.name_len = uint16_t(name_text.size());
  e.name_in_blob = lower == name_text;
  if (e.name_in_blob) {
    e.name_off = uint32_t(lower_at);
  } else {
    e.name_off = uint32_t(names.size());
    names.append(name_text);
  }
  name_blob.push_back('\0');
  rows.push_back(e);
  return row;
}

size_t VolumeIndex::memory_bytes() const {
  return root.capacity() + rows.capacity() * sizeof(Entry) + frn_index.memory_bytes() +
         name_blob.capacity() + name_offsets.capacity() * sizeof(uint32_t) + names.capacity() +
         dir_sizes.memory_bytes() + links.memory_bytes();
}

}  // namespace mft
