/*
 * Lists the direct subfolders of one folder. A child scan over the cached parent rows collects the
 * folder rows, which are sorted by lower-case name and then by raw bytes, then cut to
 * kMaxSubfolders. Their frns and names are copied out while the shared lock of `indexes` is held,
 * so the answer is written after the lock is released.
 */
#include "features/analysis/space/subfolders.h"

#include <algorithm>
#include <string_view>

#include "app/reply/fields.h"
#include "features/analysis/space/child_scan.h"
#include "features/analysis/space/messages.h"
#include "features/analysis/space/parent_rows.h"

namespace space {

void append_json(std::string& out, const Subfolder& folder) {
  reply::Object(out).field("frn", folder.frn).field("name", folder.name).close();
}

void append_json(std::string& out, const Subfolders& subfolders) {
  reply::Object object(out);
  object.field("vol", subfolders.vol).field("frn", subfolders.frn).field("total", subfolders.total);
  object.field("folders", subfolders.folders).field("truncated", subfolders.truncated);
  object.close();
}

namespace {

// The rows of the folders directly in `folder`, in answer order.
std::vector<uint32_t> subfolder_rows(const mft::VolumeIndex& index, const std::vector<uint32_t>& parent_rows,
                                     uint64_t folder) {
  Frontier frontier(index);
  frontier.add(folder);
  std::vector<uint32_t> rows;
  scan_children(index, parent_rows, frontier, GenerationCheck(), [&](uint32_t row) {
    const mft::Entry& e = index.rows[row];
    // The folder's own row is skipped even if the scan reports it.
    if (e.is_dir && e.frn != folder) rows.push_back(row);
  });
  // Equal lower-case names fall back to raw bytes: "Music" sorts before "music", since 'M' is 0x4D
  // and 'm' is 0x6D.
  std::sort(rows.begin(), rows.end(), [&](uint32_t a, uint32_t b) {
    const std::string_view lower_a = index.lower_name(a), lower_b = index.lower_name(b);
    return lower_a != lower_b ? lower_a < lower_b : index.name(a) < index.name(b);
  });
  return rows;
}

}  // namespace

reply::Answer list_subfolders(state::AppState& state, uint32_t vol, std::optional<uint64_t> frn) {
  Subfolders subfolders;
  {
    const auto indexes = state.indexes.lock_shared();
    const auto found = indexes->find(vol);
    if (found == indexes->end()) return reply::Answer::failure(std::string(kVolumeNotScanned));
    const mft::VolumeIndex& index = found->second;
    // An absent frn means the root, frn 5.
    const uint64_t folder = frn.value_or(mft::kRootFrn);
    const ParentRows parents = cached_parent_rows(state, vol, index);
    std::vector<uint32_t> rows = subfolder_rows(index, *parents, folder);
    subfolders.vol = vol;
    subfolders.frn = folder;
    // The total is taken before the cut: 6000 folders give total 6000, truncated true, and the
    // first 5000 listed.
    subfolders.total = rows.size();
    subfolders.truncated = rows.size() > kMaxSubfolders;
    if (subfolders.truncated) rows.resize(kMaxSubfolders);
    subfolders.folders.reserve(rows.size());
    // Names are copied into strings because the index's views are no longer valid once the lock is
    // released.
    for (const uint32_t row : rows) subfolders.folders.push_back({index.rows[row].frn, std::string(index.name(row))});
  }
  return reply::Answer::of(subfolders);
}

}  // namespace space
