#include "core/walk/scan_walk.h"

#include <cerrno>
#include <climits>
#include <vector>

#include "base/path/path_rules.h"
#include "base/system_areas.h"
#include "base/text/utf8.h"
#include "core/walk/held_folder.h"

namespace walk {

namespace {

// Rows a worker gathers before it hands them to the batch merger, and room for their names.
constexpr size_t kBatchRows = 4096;
constexpr size_t kBatchNameBytesPerRow = 24;

}  // namespace

WalkState::WalkState(std::string root, uint64_t root_dev, mft::ScanProgress& progress_record, size_t held_limit,
                     mft::RawMap::Names names)
    : held(held_limit),
      queue(FolderItem{mft::kRootFrn, root_dev, std::move(root), 0, nullptr}),
      next_frn(mft::kFirstScanFrn),
      progress(progress_record),
      // A batch has room for its rows up front: one grown step by step would copy itself between
      // the listings that held folders keep, and leave the heap in pieces.
      batches(names, kBatchRows, kBatchRows * kBatchNameBytesPerRow) {}

namespace {

// How often a folder is sent back to the queue for want of descriptors before it is skipped.
constexpr unsigned kMaxDescriptorRetries = 1000;

// One worker's scratch, reused from folder to folder.
struct Worker {
  WalkState& state;
  const FolderReader& reader;
  mft::RawMap rows;  // the batch
  FolderListing listing;
  std::vector<FolderItem> subfolders;
  std::string lossy_name;
};

FolderItem child_of(const FolderItem& folder, std::string_view name, uint64_t frn, uint64_t dev) {
  FolderItem child;
  child.frn = frn;
  child.dev = dev;
  child.path.reserve(folder.path.size() + 1 + name.size());
  child.path = folder.path;
  paths::append_joined(child.path, name);
  child.name_at = child.path.size() - name.size();
  return child;
}

// A system area is listed by its parent but never entered. The file-system type is asked only
// of a folder on another device than its parent, since only a mount can change it.
bool is_system_area(const FolderItem& folder, const OpenFolder& open, const FolderItem& child) {
  if (child.dev == folder.dev) return platform::is_never_entered_under_root(child.path);
  const FolderRef where = open.fd() >= 0 ? FolderRef{open.fd(), child.path.c_str() + child.name_at, child.path}
                                         : FolderRef{AT_FDCWD, child.path.c_str(), child.path};
  return platform::is_never_entered_at(where.at_fd, where.name, child.path);
}

bool add_row(Worker& w, uint64_t frn, uint64_t parent, const walk_mac::BulkEntry& e) {
  std::string_view name = e.name;
  if (!text::is_valid_utf8(name)) {
    w.lossy_name = text::from_utf8_lossy(name);
    name = w.lossy_name;
  }
  if (!w.rows.add(frn, name, parent, e.size, e.alloc, e.mtime, e.is_dir)) return false;
  if (!e.is_dir && e.links > 1) w.rows.add_link({frn, {dev_t(e.dev), ino_t(e.ino)}});
  return true;
}

void read_folder(Worker& w, FolderItem& folder) {
  // A folder whose parent is not held and whose path is too long for one call opens relative to
  // its parent, itself opened piece by piece.
  std::optional<OpenFolder> chain;
  FolderRef where = folder.ref();
  bool reachable = true;
  errno = 0;
  if (!folder.parent && folder.path.size() >= PATH_MAX && folder.name_at > 0) {
    chain = open_by_chain(std::string_view(folder.path).substr(0, folder.name_at));
    if (chain) {
      where = FolderRef{chain->fd(), folder.path.c_str() + folder.name_at, folder.path};
    } else {
      reachable = false;
    }
  }
  std::optional<OpenFolder> open = reachable ? w.reader.read(where, w.listing) : std::nullopt;
  const int err = errno;
  chain.reset();
  folder.parent.reset();  // the folder is open now, or never will be: its parent can close
  if (!open) {
    if ((err == EMFILE || err == ENFILE) && folder.retries < kMaxDescriptorRetries) {
      ++folder.retries;
      w.subfolders.push_back(std::move(folder));
      w.state.queue.push(w.subfolders);
      return;
    }
    w.state.skipped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  const uint64_t first_frn = w.state.next_frn.fetch_add(w.listing.size(), std::memory_order_relaxed);
  uint64_t added = 0;
  for (size_t i = 0; i < w.listing.size(); ++i) {
    const walk_mac::BulkEntry e = w.listing[i];
    const uint64_t frn = first_frn + i;
    const bool row = add_row(w, frn, folder.frn, e);
    added += row;
    if (e.is_dir && row) {
      FolderItem child = child_of(folder, e.name, frn, e.dev);
      if (!is_system_area(folder, *open, child)) w.subfolders.push_back(std::move(child));
    }
  }
  if (!w.subfolders.empty()) {
    std::shared_ptr<const OpenFolder> held = w.state.held.hold(std::move(*open));
    for (FolderItem& child : w.subfolders) child.parent = held;
    w.state.queue.push(w.subfolders);
  }
  if (added > 0) w.state.progress.entries.fetch_add(added, std::memory_order_relaxed);
  if (w.rows.size() >= kBatchRows) w.rows = w.state.batches.hand_over(std::move(w.rows));
}

}  // namespace

}  // namespace walk

namespace walk_mac {

void scan_walk(walk::WalkState& state, const walk::FolderReader& reader) {
  walk::Worker w{state, reader, state.batches.empty_batch(), {}, {}, {}};
  walk::FolderItem folder;
  while (state.queue.pop(folder)) {
    walk::read_folder(w, folder);
    state.queue.finish_one();
  }
  state.batches.add(std::move(w.rows));  // the driver takes the map once every worker has ended
}

}  // namespace walk_mac
