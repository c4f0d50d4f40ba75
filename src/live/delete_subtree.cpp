/*
 * Tombstones a folder's subtree in one walk over the child lists, lowering the file, folder and
 * byte counters per row, then takes the folder's total off its ancestors once.
 */
#include "live/delete_subtree.h"

#include <vector>

#include "live/counters.h"

namespace monitor_mac {

namespace {

uint64_t aggregate_of(const mft::VolumeIndex& index, uint64_t frn) {
  const uint64_t* sum = index.dir_sizes.find(frn);
  return sum ? *sum : 0;
}

// Takes `total` off the aggregates from `folder` up to the root, at most 129 folders.
void lower_ancestors(mft::VolumeIndex& index, uint64_t folder, uint64_t total) {
  for (unsigned climbed = 0; climbed < mft::kMaxClimb; ++climbed) {
    if (uint64_t* sum = index.dir_sizes.find(folder)) lower_by(*sum, total);
    if (folder == mft::kRootFrn) return;
    const mft::Entry* e = index.find(folder);
    // An ancestor without a live row ends the climb early.
    if (!e) return;
    folder = e->parent;
  }
}

}  // namespace

void delete_subtree_fast(mft::VolumeIndex& index, const DiffState& state, uint64_t frn) {
  const uint32_t top = index.frn_index.find(frn);
  if (top == mft::FrnMap::kNone) return;
  // Read before the walk, which erases the folder's own aggregate and marks its row deleted.
  const uint64_t parent = index.rows[top].parent;
  const uint64_t total = aggregate_of(index, frn);
  index.note_change();

  std::vector<uint32_t> stack{top};
  while (!stack.empty()) {
    const uint32_t row = stack.back();
    stack.pop_back();
    mft::Entry& e = index.rows[row];
    if (e.deleted) continue;
    e.deleted = true;
    index.frn_index.erase(e.frn);
    if (!e.is_dir) {
      index.links.remove(e.frn);
      lower_by(index.files, 1);
      lower_by(index.total_bytes, e.alloc);
      continue;
    }
    lower_by(index.dirs, 1);
    index.dir_sizes.erase(e.frn);
    for (uint32_t child : state.children.of(e.frn))
      if (!index.rows[child].deleted && index.rows[child].parent == e.frn) stack.push_back(child);
  }
  if (total != 0) lower_ancestors(index, parent, total);
}

}  // namespace monitor_mac
