/*
 * Builds the result map reply. The stored results are grouped by volume, and the volume with the
 * most matched bytes is chosen. Its files go into a MapTree, and a Builder turns the tree into
 * nested MapNodes that serialize as JSON objects. Both locks are held only while grouping and
 * building.
 */
#include "analysis/space/result_map.h"

#include <algorithm>
#include <map>

#include "analysis/space/map_tree.h"
#include "app/reply/fields.h"
#include "app/search/ref_lookup.h"

namespace space {

void MapNode::serialize(std::string& out) const {
  reply::Object object(out);
  object.field("frn", frn).field("name", name).field("path", path).field("is_dir", is_dir).field("size", size);
  reply::write_mtime_ms(object, mtime_ms);
  write_map_children(object, children);
  object.field("truncated", truncated);
  object.close();
}

void append_json(std::string& out, const MapNode& node) { node.serialize(out); }

void write_map_children(reply::Object& object, const std::vector<MapNode>& children) {
  reply::Array array(object.key("children"));
  for (const MapNode& child : children) child.serialize(array.element());
  array.close();
}

void append_json(std::string& out, const MapOut& map) {
  reply::Object object(out);
  object.field("files", map.files).field("bytes", map.bytes).field("root", map.root);
  object.close();
}

namespace {

// path_of_frn keeps this many names: deeper nodes ask it instead of extending their parent's path.
constexpr size_t kPathNames = 128;

struct Matched {
  std::vector<std::pair<uint64_t, uint64_t>> files;  // (frn, alloc) in stored order
  uint64_t bytes = 0;
};

// The matched live files of each installed volume.
std::map<uint32_t, Matched> group_by_volume(const state::AppState::IndexMap& indexes, const state::ResultSet& refs) {
  std::map<uint32_t, Matched> groups;
  search::RefLookup lookup(indexes);
  for (const search::Ref& ref : refs) {
    // Refs whose volume is no longer installed are skipped; deleted rows and folders are skipped
    // next.
    const mft::VolumeIndex* index = lookup.find(ref);
    if (!index) continue;
    const mft::Entry& e = index->rows[ref.second];
    if (e.deleted || e.is_dir) continue;
    // operator[] creates a volume's group on its first file.
    Matched& group = groups[ref.first];
    group.files.emplace_back(e.frn, e.alloc);
    group.bytes += e.alloc;
  }
  return groups;
}

class Builder {
 public:
  Builder(const mft::VolumeIndex& index, const MapTree& tree) : index_(index), tree_(tree) {}

  // result_map::build: the node of frn (a node of the tree) and, recursively, its children.
  MapNode build(uint32_t id, const std::string& parent_path, size_t depth) const {
    const MapTree::Node& node = tree_.node(id);
    // The root has no row lookup; its name is the location's root path and its mtime is 0.
    const mft::Entry* row = node.frn == mft::kRootFrn ? nullptr : index_.find(node.frn);
    MapNode out;
    out.frn = node.frn;
    out.is_dir = !node.is_file;
    out.size = tree_.child_size(id);
    out.name = node.frn == mft::kRootFrn ? index_.root : row ? std::string(index_.name(*row)) : std::string();
    out.mtime_ms = row ? row->mtime : 0;
    out.path = path_below(parent_path, depth, node.frn, out.name);
    if (!out.is_dir) return out;
    std::vector<uint32_t> children = tree_.children(id);
    std::sort(children.begin(), children.end(),
              [&](uint32_t a, uint32_t b) { return tree_.child_size(a) > tree_.child_size(b); });
    // At most kMaxChildren children are built. With 450 children, for example, the 50 smallest are
    // not built and their sizes are summed into truncated.
    const size_t built = std::min(children.size(), kMaxChildren);
    out.children.reserve(built);
    for (size_t i = 0; i < built; ++i) out.children.push_back(build(children[i], out.path, depth + 1));
    for (size_t i = built; i < children.size(); ++i) out.truncated += tree_.child_size(children[i]);
    return out;
  }

 private:
  // The node's full path, as path_of_frn gives it: every node's chain up to 5 is intact, so
  // it is the parent's path and the name, until path_of_frn's cap on names applies.
  std::string path_below(const std::string& parent_path, size_t depth, uint64_t frn, const std::string& name) const {
    // The top node, and nodes deeper than kPathNames, ask path_of_frn. Other nodes append their
    // name to the parent's path, adding '/' only when the parent's path lacks one, so "/mnt/" and
    // "a" give "/mnt/a".
    if (depth == 0 || depth > kPathNames) return index_.path_of_frn(frn);
    std::string path;
    path.reserve(parent_path.size() + 1 + name.size());
    path = parent_path;
    if (path.empty() || path.back() != '/') path.push_back('/');
    path += name;
    return path;
  }

  const mft::VolumeIndex& index_;
  const MapTree& tree_;
};

// Drops the top while it is a folder with exactly one child that is a folder.
MapNode collapse(MapNode top) {
  // A top with a single folder child becomes that child, repeatedly. It stops at a file child, or
  // at a folder with several children or none.
  while (top.is_dir && top.children.size() == 1 && top.children[0].is_dir) {
    MapNode child = std::move(top.children[0]);
    top = std::move(child);
  }
  return top;
}

}  // namespace

reply::Answer result_map(state::AppState& state) {
  MapOut out;
  {
    const auto indexes = state.indexes.lock();
    const auto results = state.results.lock();
    const std::map<uint32_t, Matched> groups = group_by_volume(*indexes, results->refs);
    if (groups.empty()) return reply::Answer::failure(std::string(kNoFilesToMap));
    auto chosen = groups.begin();
    // With >= a later volume of equal bytes replaces an earlier one, so ties go to the volume that
    // comes last in the map's order.
    for (auto it = groups.begin(); it != groups.end(); ++it)
      if (it->second.bytes >= chosen->second.bytes) chosen = it;
    const mft::VolumeIndex& index = indexes->at(chosen->first);
    MapTree tree(index);
    for (const auto& [frn, alloc] : chosen->second.files) tree.add_file(frn, alloc, kMaxMapClimb);
    out.files = chosen->second.files.size();
    out.bytes = chosen->second.bytes;
    const uint32_t root = tree.find(mft::kRootFrn);
    if (root == MapTree::kNone) {
      // No file reached the root, so the reply holds an empty root folder whose name and path are
      // the location's root, with the counts still filled in.
      out.root = MapNode{mft::kRootFrn, index.root, index.root, true, 0, 0, {}, 0};
    } else {
      out.root = collapse(Builder(index, tree).build(root, std::string(), 0));
    }
  }
  // The reply is written after both locks are released at the end of the block.
  return reply::Answer::of(out);
}

}  // namespace space
