#include "core/mft/folder_paths.h"

#include <array>

#include "base/path/path_rules.h"

namespace mft {

FolderPaths::FolderPaths(const VolumeIndex& index) : index_(index) {}

uint32_t FolderPaths::node_of(uint64_t frn) const {
  if (frn == kRootFrn) return kRootNode;
  const uint32_t* node = node_at_.find(frn);
  return node ? *node : kBrokenNode;
}

std::string FolderPaths::path_of_frn(uint64_t frn) {
  frn &= kPathFrnBits;
  if (frn == kRootFrn) return index_.root;
  const Entry* row = index_.find(frn);
  if (!row) return index_.path_of_frn(frn);
  uint32_t folder = node_of(row->parent);
  if (folder == kBrokenNode) {
    keep(std::span(&row->parent, 1));
    folder = node_of(row->parent);
  }
  if (folder == kBrokenNode) return index_.path_of_frn(frn);
  if (folder != last_folder_) {
    last_folder_ = kBrokenNode;
    if (!join_folder(folder, kMaxPathNames - 1, last_path_)) return index_.path_of_frn(frn);
    last_folder_ = folder;
  }
  const std::string_view name = index_.name(*row);
  std::string path;
  path.reserve(last_path_.size() + 1 + name.size());
  path = last_path_;
  paths::append_joined(path, name);
  return path;
}

bool FolderPaths::join_folder(uint32_t node, size_t room, std::string& path) const {
  std::array<std::string_view, kMaxPathNames> names;
  size_t count = 0;
  for (; node != kRootNode; node = nodes_[node].up) {
    if (node == kBrokenNode || count == room) return false;
    names[count++] = nodes_[node].name;
  }
  // path_of_frn puts a "/" after an empty root as after any root that does not end in one; so
  // does the join from "/".
  path = index_.root.empty() ? "/" : index_.root;
  while (count > 0) paths::append_joined(path, names[--count]);
  return true;
}

void FolderPaths::keep(std::span<const uint64_t> folders) {
  // A climb's step: the frn to look up, the node it is the folder of (kBrokenNode at the start),
  // its row once fetched, and how many levels the climb went before.
  struct Step {
    uint64_t frn;
    uint32_t below;
    uint32_t row;
    size_t levels;
  };
  std::vector<Step> steps;
  steps.reserve(folders.size() * 4);
  for (uint64_t frn : folders)
    if (node_of(frn) == kBrokenNode) steps.push_back({frn, kBrokenNode, FrnMap::kNone, 0});
  // Takes a step whose row was fetched. A climb ends where it meets a folder climbed before or
  // the root, and where its chain breaks or runs longer than any path built whole; else its
  // next step goes to the end of the line.
  const auto step_up = [&](const Step step) {
    uint32_t node = node_of(step.frn);
    const bool met = node != kBrokenNode;
    if (!met && step.row != FrnMap::kNone && step.levels <= kMaxPathNames) {
      const Entry& row = index_.rows[step.row];
      node = uint32_t(nodes_.size());
      nodes_.push_back({index_.name(row), node_of(row.parent)});
      node_at_.get_or_insert(step.frn) = node;
      __builtin_prefetch(nodes_.back().name.data());
    }
    if (step.below != kBrokenNode) nodes_[step.below].up = node;
    if (met || node == kBrokenNode || nodes_[node].up != kBrokenNode) return;
    steps.push_back({index_.rows[step.row].parent, node, FrnMap::kNone, step.levels + 1});
  };
  // The steps go down the line in three stages some places apart: a step's frn is fetched, then
  // its row, then it is taken. The stages of different climbs overlap their waits for memory, and
  // a climb's next step, at the end of the line, finds its own step's wait long over.
  constexpr size_t kApart = 12;
  for (size_t at = 0; at < steps.size() + 2 * kApart; ++at) {
    if (at < steps.size()) index_.frn_index.prefetch(steps[at].frn);
    if (at >= kApart && at - kApart < steps.size()) {
      Step& step = steps[at - kApart];
      step.row = index_.frn_index.find(step.frn);
      if (step.row != FrnMap::kNone) __builtin_prefetch(&index_.rows[step.row]);
    }
    if (at >= 2 * kApart && at - 2 * kApart < steps.size()) step_up(steps[at - 2 * kApart]);
  }
}

}  // namespace mft
