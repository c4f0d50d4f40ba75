/*
 * Builds the Disk Space listing of one folder and writes it as JSON. list_dir holds a shared lock
 * on `indexes` while entries_of scans the folder's children (sized by the request's ViewScope and
 * stopped by its generation check), then sorts and trims them, adds crumbs and, for the unfiltered
 * root only, the file system's figures. The append_json overloads serialise the listing and each
 * item.
 */
#include "features/analysis/space/list_dir.h"

#include <algorithm>

#include "features/analysis/space/child_scan.h"

namespace space {

void append_json(std::string& out, const DirItem& item) {
  reply::Object object(out);
  object.field("frn", item.frn).field("name", item.name).field("is_dir", item.is_dir).field("size", item.size);
  reply::write_mtime_ms(object, item.mtime_ms);
  object.close();
}

void append_json(std::string& out, const DirListing& listing) {
  reply::Object object(out);
  object.field("vol", listing.vol).field("frn", listing.frn).field("path", listing.path).field("total", listing.total);
  object.field("items", listing.items).field("truncated", listing.truncated);
  reply::write_crumbs(object, listing.crumbs);
  object.field("capacity", listing.capacity).field("free", listing.free).field("fs_free", listing.fs_free);
  object.close();
}

std::vector<reply::Crumb> crumbs_of(const mft::VolumeIndex& index, uint64_t folder) {
  std::vector<reply::Crumb> crumbs;
  for (uint64_t frn = folder;;) {
    // The root and any frn without a live row give a null entry, which ends the climb after its
    // crumb is pushed.
    const mft::Entry* e = frn == mft::kRootFrn ? nullptr : index.find(frn);
    crumbs.push_back({frn, frn == mft::kRootFrn ? index.root : e ? std::string(index.name(*e)) : std::string()});
    if (!e || crumbs.size() == kMaxCrumbs) break;
    frn = e->parent;
  }
  // The climb collects crumbs from the folder upward, so reversing puts the top first: folder 42
  // under the root gives [42, 5] and then [5, 42].
  std::reverse(crumbs.begin(), crumbs.end());
  return crumbs;
}

namespace {

// The entries of the folder in answer order, or none when superseded.
std::optional<std::vector<DirItem>> entries_of(const mft::VolumeIndex& index, uint64_t folder, const ViewScope& scope) {
  const EntrySizes sizes = scope.sizes();
  Frontier frontier(index);
  frontier.add(folder);
  std::vector<DirItem> items;
  const bool complete = scan_children(index, scope.parent_rows(), frontier, scope.generation(), [&](uint32_t row) {
    const mft::Entry& e = index.rows[row];
    // A row that names the folder itself as its parent is not one of its entries.
    if (e.frn == folder) return;
    const uint64_t size = sizes.size(row);
    // With filters, a size of 0 means nothing below the entry passed, so the entry is dropped.
    if (sizes.filtered() && size == 0) return;
    items.push_back({e.frn, std::string(index.name(e)), e.is_dir, size, sizes.mtime(row)});
  });
  if (!complete) return std::nullopt;
  // Stable, so entries equal in size and name keep row order.
  std::stable_sort(items.begin(), items.end(), [](const DirItem& a, const DirItem& b) {
    return a.size != b.size ? a.size > b.size : a.name < b.name;
  });
  return items;
}

}  // namespace

reply::Answer list_dir(state::AppState& state, const ViewRequest& request, const Clock& clock, const DiskSpace& disk) {
  DirListing listing;
  {
    // A reader's lock: a listing never waits for a cache save or a monitor that only reads.
    const auto indexes = state.indexes.lock_shared();
    const auto found = indexes->find(request.vol);
    if (found == indexes->end()) return reply::Answer::failure(std::string(kVolumeNotScanned));
    const mft::VolumeIndex& index = found->second;
    const uint64_t folder = request.folder();
    const ViewScope scope(state, index, request, clock);
    std::optional<std::vector<DirItem>> items = entries_of(index, folder, scope);
    // An interrupted scan yields no partial listing.
    if (!items) return reply::Answer::failure(std::string(kSuperseded));
    listing.vol = request.vol;
    listing.frn = folder;
    listing.path = index.path_of_frn(folder);
    listing.total = scope.sizes().total(folder);
    // `truncated` is decided before the resize, while the full count is still known.
    listing.truncated = items->size() > kMaxItems;
    if (listing.truncated) items->resize(kMaxItems);
    listing.items = std::move(*items);
    listing.crumbs = crumbs_of(index, folder);
    if (folder == mft::kRootFrn && !request.filters.any()) {
      if (const std::optional<DiskCapacity> space = disk(index.root)) {
        if (space->fs_root) {
          listing.capacity = space->capacity;
          listing.free = space->free;
        } else {
          listing.fs_free = space->free;
        }
      }
    }
  }
  return reply::Answer::of(listing);
}

}  // namespace space
