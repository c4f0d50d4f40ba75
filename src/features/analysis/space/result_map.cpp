#include "features/analysis/space/result_map.h"

#include <algorithm>
#include <map>

#include "app/reply/fields.h"
#include "base/path/path_rules.h"
#include "features/search/ref_lookup.h"
#include "core/mft/tree_levels.h"
#include "core/util/parallel_for.h"

namespace space {

namespace {

// path_of_frn keeps this many names below the root.
constexpr size_t kPathNames = 128;

}  // namespace

std::string MapNode::Trail::path() const {
  std::string out = root;
  for (size_t i = names.size() > kPathNames ? names.size() - kPathNames : 0; i < names.size(); ++i)
    paths::append_joined(out, names[i]);
  return out;
}

void MapNode::serialize(std::string& out, Trail& trail, std::string& path) const {
  reply::Object object(out);
  object.field("frn", tree_.frn(id_)).field("name", tree_.name(id_)).field("path", path);
  object.field("is_dir", !tree_.is_file(id_)).field("size", tree_.size(id_));
  reply::write_mtime_ms(object, tree_.mtime_ms(id_));
  write_map_children(object, tree_, id_, trail, path);
  uint64_t truncated = 0;
  const std::span<const uint32_t> children = tree_.children(id_);
  for (size_t i = kMaxChildren; i < children.size(); ++i) truncated += tree_.size(children[i]);
  object.field("truncated", truncated);
  object.close();
}

void write_map_children(reply::Object& object, const MapTree& tree, uint32_t id, MapNode::Trail& trail,
                        std::string& path) {
  reply::Array array(object.key("children"));
  const std::span<const uint32_t> children = tree.children(id);
  const size_t own = path.size();
  const size_t written = std::min(children.size(), kMaxChildren);
  constexpr size_t kAhead = 16;
  for (size_t i = 0; i < std::min(written, kAhead); ++i) tree.prefetch(children[i]);
  for (size_t i = 0; i < written; ++i) {
    if (i + kAhead < written) tree.prefetch(children[i + kAhead]);
    trail.names.push_back(tree.name(children[i]));
    if (trail.names.size() <= kPathNames) {
      paths::append_joined(path, trail.names.back());
      MapNode(tree, children[i]).serialize(array.element(), trail, path);
      path.resize(own);
    } else {
      std::string cut = trail.path();  // the outermost name drops out: no longer the parent's and a name
      MapNode(tree, children[i]).serialize(array.element(), trail, cut);
    }
    trail.names.pop_back();
  }
  array.close();
}

namespace {

// The bytes of a node's reply besides its name, path and numbers: the keys, quotes and brackets.
constexpr size_t kNodeFrame = 96;
constexpr size_t kNumberBytes = 4 * 20;

// About how long the reply of the node and the nodes below it that are written will be (more
// only for names that need escapes), so that it is made once at its size and not grown by
// doubling: each node is its frame, its numbers, its name and its path of `path_bytes`.
size_t reply_bytes(const MapTree& tree, uint32_t id, size_t path_bytes) {
  size_t bytes = kNodeFrame + kNumberBytes + tree.name(id).size() + path_bytes;
  const std::span<const uint32_t> children = tree.children(id);
  for (size_t i = 0; i < std::min(children.size(), kMaxChildren); ++i)
    bytes += reply_bytes(tree, children[i], path_bytes + 1 + tree.name(children[i]).size());
  return bytes;
}

}  // namespace

void append_json(std::string& out, const MapOut& map) {
  reply::Object object(out);
  object.field("files", map.files).field("bytes", map.bytes);
  std::string& root = object.key("root");
  if (!map.tree) {
    // No file reached the root: the root alone.
    reply::Object node(root);
    node.field("frn", mft::kRootFrn).field("name", map.root_path).field("path", map.root_path);
    node.field("is_dir", true).field("size", 0);
    reply::write_mtime_ms(node, 0);
    node.field("children", std::vector<int>()).field("truncated", 0);
    node.close();
  } else {
    MapNode::Trail trail{map.root_path, map.top_names};
    std::string path = trail.path();
    root.reserve(root.size() + reply_bytes(*map.tree, map.top, path.size()));
    MapNode(*map.tree, map.top).serialize(root, trail, path);
  }
  object.close();
}

namespace {

struct Matched {
  std::vector<std::pair<uint32_t, uint64_t>> files;  // (row, alloc) in stored order
  uint64_t bytes = 0;
};

using Groups = std::map<uint32_t, Matched>;

// The matched live files of each installed volume among these references, in their order.
Groups group_slice(const state::AppState::IndexMap& indexes, std::span<const search::Ref> refs) {
  Groups groups;
  search::RefLookup lookup(indexes);
  // Result sets come in long runs of one volume: the group of the last volume is kept at hand.
  uint32_t vol = 0;
  Matched* group = nullptr;
  for (const search::Ref& ref : refs) {
    const mft::VolumeIndex* index = lookup.find(ref);
    if (!index) continue;
    const mft::Entry& e = index->rows[ref.second];
    if (e.deleted || e.is_dir) continue;
    if (!group || ref.first != vol) {
      vol = ref.first;
      group = &groups[vol];
      if (groups.size() == 1 && group->files.empty()) group->files.reserve(refs.size());
    }
    group->files.emplace_back(ref.second, e.alloc);
    group->bytes += e.alloc;
  }
  return groups;
}

// The matched live files of each installed volume, in stored order: a long set is grouped in
// slices on several threads, and the slices' groups are copied into place side by side.
Groups group_by_volume(const state::AppState::IndexMap& indexes, const state::ResultSet& refs) {
  const unsigned threads = mft::pass_threads(refs.size());
  std::vector<Groups> slices((refs.size() + mft::kSliceRows - 1) / mft::kSliceRows);
  mft::for_slices(refs.size(), threads, [&](size_t begin, size_t end) {
    slices[begin / mft::kSliceRows] = group_slice(indexes, std::span(refs).subspan(begin, end - begin));
  });
  if (slices.size() == 1) return std::move(slices[0]);
  // Where each slice's part of a volume begins in that volume's group.
  std::vector<std::map<uint32_t, size_t>> starts(slices.size());
  std::map<uint32_t, size_t> counts;
  Groups groups;
  for (size_t i = 0; i < slices.size(); ++i)
    for (const auto& [vol, part] : slices[i]) {
      starts[i][vol] = counts[vol];
      counts[vol] += part.files.size();
      groups[vol].bytes += part.bytes;
    }
  for (auto& [vol, group] : groups) group.files.resize(counts[vol]);
  util::parallel_for(slices.size(), threads, [&](size_t i) {
    for (const auto& [vol, part] : slices[i])
      std::copy(part.files.begin(), part.files.end(), groups.at(vol).files.begin() + ptrdiff_t(starts[i].at(vol)));
  });
  return groups;
}

// Moves the top down while it is a folder whose only child is a folder, noting the names passed.
void collapse(const MapTree& tree, MapOut& out) {
  out.top = tree.root();
  for (;;) {
    if (tree.children(out.top).size() != 1) return;  // a file has none
    const uint32_t child = tree.children(out.top)[0];
    if (tree.is_file(child)) return;
    out.top = child;
    out.top_names.push_back(tree.name(child));
  }
}

}  // namespace

std::optional<MapOut> map_results(state::AppState& state) {
  const auto indexes = state.indexes.lock();
  const auto results = state.results.lock();
  const Groups groups = group_by_volume(*indexes, results->refs);
  if (groups.empty()) return std::nullopt;
  auto chosen = groups.begin();
  for (auto it = groups.begin(); it != groups.end(); ++it)
    if (it->second.bytes >= chosen->second.bytes) chosen = it;
  const mft::VolumeIndex& index = indexes->at(chosen->first);
  const auto& files = chosen->second.files;
  auto tree = std::make_shared<MapTree>(index, files, kMaxMapClimb, mft::pass_threads(files.size()));
  MapOut out;
  out.files = chosen->second.files.size();
  out.bytes = chosen->second.bytes;
  out.root_path = index.root;
  if (tree->root() != MapTree::kNone) {
    collapse(*tree, out);
    out.tree = std::move(tree);
  }
  return out;
}

reply::Answer result_map(state::AppState& state) {
  const std::optional<MapOut> map = map_results(state);
  if (!map) return reply::Answer::failure(std::string(kNoFilesToMap));
  return reply::Answer::of(*map);
}

}  // namespace space
