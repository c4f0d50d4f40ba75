#include "features/analysis/space/result_map.h"

#include <algorithm>
#include <map>

#include "app/reply/fields.h"
#include "base/path/path_rules.h"
#include "features/search/ref_lookup.h"
#include "core/mft/tree_levels.h"
#include "core/util/parallel_for.h"
#include "core/util/populate_pages.h"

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

namespace {

// Writes node `id`, whose path is `path`, calling write_child(out, child, trail, path) for each of
// its children written, with the child's name on the trail and its path in `path`.
template <typename WriteChild>
void write_node(std::string& out, const MapTree& tree, uint32_t id, MapNode::Trail& trail, std::string& path,
                WriteChild&& write_child) {
  reply::Object object(out);
  object.field("frn", tree.frn(id)).field("name", tree.name(id)).field("path", path);
  object.field("is_dir", !tree.is_file(id)).field("size", tree.size(id));
  reply::write_mtime_ms(object, tree.mtime_ms(id));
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
      write_child(array.element(), children[i], trail, path);
      path.resize(own);
    } else {
      std::string cut = trail.path();  // the outermost name drops out: no longer the parent's and a name
      write_child(array.element(), children[i], trail, cut);
    }
    trail.names.pop_back();
  }
  array.close();
  uint64_t truncated = 0;
  for (size_t i = kMaxChildren; i < children.size(); ++i) truncated += tree.size(children[i]);
  object.field("truncated", truncated);
  object.close();
}

// Room left after the joined text for the brackets that close the reply around it, so that they
// do not make the whole text move.
constexpr size_t kClosing = 16;

// A subtree written on a thread of its own: where it goes in the text around it, the trail and
// the path down to it, and its text.
struct Part {
  size_t at;
  uint32_t id;
  std::vector<std::string_view> names;
  std::string path;
  std::string text;
};

// The text of the nodes with more than `grain` nodes below them (the frame), with the place and
// the trail of each subtree that goes in it.
class SplitWriter {
 public:
  SplitWriter(const MapTree& tree, size_t grain) : tree_(tree), grain_(grain) {}

  void plan(std::string& frame, uint32_t id, MapNode::Trail& trail, std::string& path) {
    if (tree_.nodes_below(id) <= grain_) {
      parts_.push_back({frame.size(), id, trail.names, path, {}});
      return;
    }
    write_node(frame, tree_, id, trail, path,
               [&](std::string& out, uint32_t child, MapNode::Trail& t, std::string& p) { plan(out, child, t, p); });
  }

  void write_parts(const std::string& root, unsigned threads) {
    util::parallel_for(parts_.size(), threads, [&](size_t i) {
      Part& part = parts_[i];
      MapNode::Trail trail{root, std::move(part.names)};
      MapNode(tree_, part.id).serialize(part.text, trail, part.path);
    });
  }

  // The frame with every part in its place, appended to `out`. The text is large and new, so
  // its pages are first touched on several threads; then the parts are copied in, and their
  // texts given back, side by side.
  void join(std::string& out, const std::string& frame, unsigned threads) {
    size_t bytes = frame.size();
    for (const Part& part : parts_) bytes += part.text.size();
    const size_t start = out.size();
    out.reserve(start + bytes + kClosing);
    util::populate_pages(out.data() + start, bytes, threads);
    out.resize(start + bytes);
    std::vector<size_t> to(parts_.size());
    size_t done = 0;
    char* at = out.data() + start;
    for (size_t i = 0; i < parts_.size(); ++i) {
      at = std::copy(frame.begin() + ptrdiff_t(done), frame.begin() + ptrdiff_t(parts_[i].at), at);
      to[i] = size_t(at - out.data());
      at += parts_[i].text.size();
      done = parts_[i].at;
    }
    std::copy(frame.begin() + ptrdiff_t(done), frame.end(), at);
    util::parallel_for(parts_.size(), threads, [&](size_t i) {
      std::copy(parts_[i].text.begin(), parts_[i].text.end(), out.begin() + ptrdiff_t(to[i]));
      std::string().swap(parts_[i].text);
    });
  }

 private:
  const MapTree& tree_;
  size_t grain_;
  std::vector<Part> parts_;
};

// Subtrees per thread: enough that uneven ones balance, few enough that each is long.
constexpr size_t kPartsPerThread = 32;
// A map of fewer nodes is written on one thread.
constexpr size_t kSplitNodes = 64 * 1024;

}  // namespace

void MapNode::serialize(std::string& out, Trail& trail, std::string& path) const {
  write_node(out, tree_, id_, trail, path, [&](std::string& o, uint32_t child, Trail& t, std::string& p) {
    MapNode(tree_, child).serialize(o, t, p);
  });
}

void append_json(std::string& out, const MapOut& map) {
  const size_t nodes = map.tree ? map.tree->nodes_below(map.top) : 0;
  const unsigned threads = nodes < kSplitNodes ? 1 : mft::pass_threads(nodes);
  append_json(out, map, threads == 1 ? nodes : nodes / (threads * kPartsPerThread), threads);
}

void append_json(std::string& out, const MapOut& map, size_t grain, unsigned threads) {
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
    if (map.tree->nodes_below(map.top) <= grain) {
      MapNode(*map.tree, map.top).serialize(root, trail, path);
    } else {
      SplitWriter writer(*map.tree, grain);
      std::string frame;
      writer.plan(frame, map.top, trail, path);
      writer.write_parts(map.root_path, threads);
      writer.join(root, frame, threads);
    }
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
