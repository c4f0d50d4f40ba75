#include "core/mft/folder_paths.h"

#include <array>

#include "base/path/path_rules.h"

namespace mft {

FolderPaths::FolderPaths(const VolumeIndex& index) : index_(&index), stamp_(index.change_stamp) {}

size_t FolderPaths::memory_bytes() const {
  return nodes_.capacity() * sizeof(Node) + node_at_.memory_bytes() + joined_.capacity();
}

uint32_t FolderPaths::node_of(uint64_t frn) const {
  if (frn == kRootFrn) return kRootNode;
  const uint32_t* node = node_at_.find(frn);
  return node ? *node : kBrokenNode;
}

std::string FolderPaths::path_of_frn(uint64_t frn) {
  frn &= kPathFrnBits;
  if (frn == kRootFrn) return index_->root;
  const Entry* row = index_->find(frn);
  return row ? path_of(*row) : index_->path_of_frn(frn);
}

std::string FolderPaths::path_of(const Entry& row) {
  if ((row.frn & ~kPathFrnBits) != 0) return path_of_frn(row.frn);  // its own row is another's
  uint32_t folder = node_of(row.parent);
  if (folder == kBrokenNode) {
    keep(std::span(&row.parent, 1));
    folder = node_of(row.parent);
  }
  if (folder == kBrokenNode) return index_->path_of_frn(row.frn);
  std::string_view folder_path = "/";  // path_of_frn puts a "/" after an empty root
  if (folder != kRootNode) {
    if (!join_folder(folder)) return index_->path_of_frn(row.frn);
    folder_path = std::string_view(joined_).substr(nodes_[folder].path_at, nodes_[folder].path_size);
  } else if (!index_->root.empty()) {
    folder_path = index_->root;
  }
  const std::string_view name = index_->name(row);
  std::string path;
  path.reserve(folder_path.size() + 1 + name.size());
  path = folder_path;
  paths::append_joined(path, name);
  return path;
}

bool FolderPaths::join_folder(uint32_t node) {
  // The folders not joined yet, from this one up to the first joined one or the root.
  std::array<uint32_t, kMaxPathNames> unjoined;
  size_t count = 0;
  uint32_t above = node;
  for (; above != kRootNode; above = nodes_[above].up) {
    if (above == kBrokenNode) return false;
    if (nodes_[above].joined()) break;
    if (count == kMaxPathNames - 1) return false;
    unjoined[count++] = above;
  }
  if (count == 0) return true;
  const uint32_t names_above = above == kRootNode ? 0 : nodes_[above].names;
  if (names_above + count > kMaxPathNames - 1) return false;
  // path_of_frn puts a "/" after an empty root as after any root that does not end in one; so
  // does the join from "/".
  std::string path = above != kRootNode ? joined_.substr(nodes_[above].path_at, nodes_[above].path_size)
                     : index_->root.empty() ? std::string("/")
                                            : index_->root;
  for (size_t level = count; level-- > 0;) {
    Node& folder = nodes_[unjoined[level]];
    paths::append_joined(path, folder.name);
    folder.names = uint32_t(names_above + count - level);
    folder.path_at = joined_.size();
    folder.path_size = uint32_t(path.size());
    joined_ += path;
  }
  return true;
}

void FolderPaths::keep(std::span<const uint64_t> folders) {
  // A climb's step: the frn to look up, the node it is the folder of (kBrokenNode at the start),
  // how many levels the climb went before, and its row once fetched.
  struct Step {
    uint64_t frn;
    uint32_t below;
    size_t levels;
    uint32_t row = FrnMap::kNone;
    bool fetched = false;
  };
  std::vector<Step> steps;
  steps.reserve(folders.size() * 4);
  for (uint64_t frn : folders)
    if (node_of(frn) == kBrokenNode) steps.push_back({frn, kBrokenNode, 0});
  // Takes a step whose row was fetched. A climb ends where it meets a folder climbed before or
  // the root, and where its chain breaks or runs longer than any path built whole; else its
  // next step goes to the end of the line.
  const auto step_up = [&](Step step) {
    // A step put at the end of a line shorter than the stages' distance missed its fetch.
    if (!step.fetched) step.row = index_->frn_index.find(step.frn);
    uint32_t node = node_of(step.frn);
    const bool met = node != kBrokenNode;
    if (!met && step.row != FrnMap::kNone && step.levels <= kMaxPathNames) {
      const Entry& row = index_->rows[step.row];
      node = uint32_t(nodes_.size());
      nodes_.push_back({index_->name(row), node_of(row.parent)});
      node_at_.get_or_insert(step.frn) = node;
      __builtin_prefetch(nodes_.back().name.data());
    }
    if (step.below != kBrokenNode) nodes_[step.below].up = node;
    if (met || node == kBrokenNode || nodes_[node].up != kBrokenNode) return;
    steps.push_back({index_->rows[step.row].parent, node, step.levels + 1});
  };
  // The steps go down the line in three stages some places apart: a step's frn is fetched, then
  // its row, then it is taken. The stages of different climbs overlap their waits for memory, and
  // a climb's next step, at the end of the line, finds its own step's wait long over.
  constexpr size_t kApart = 12;
  for (size_t at = 0; at < steps.size() + 2 * kApart; ++at) {
    if (at < steps.size()) index_->frn_index.prefetch(steps[at].frn);
    if (at >= kApart && at - kApart < steps.size()) {
      Step& step = steps[at - kApart];
      step.row = index_->frn_index.find(step.frn);
      step.fetched = true;
      if (step.row != FrnMap::kNone) __builtin_prefetch(&index_->rows[step.row]);
    }
    if (at >= 2 * kApart && at - 2 * kApart < steps.size()) step_up(steps[at - 2 * kApart]);
  }
}

}  // namespace mft
