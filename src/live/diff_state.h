// The directory diffing's view of one index: who is whose child, and the next free file number.
//
// Built once per monitor or replay from the index's rows and kept current by the diffing
// (diff_dir.h). Invariants:
//  - `children.of(p)` lists, in row order, the row numbers of rows that had parent p when they were
//    added. Rows are only ever appended or tombstoned, so the numbers stay valid, but a listed row
//    may since be tombstoned or re-parented: readers skip rows that are deleted or whose parent
//    is no longer p.
//  - `next_frn` lies above every frn the index ever held, tombstones included, so a live update
//    never reuses a number that a search result or a pending edit may still refer to.
// Other writers of the index (removal of trashed files, exclude re-flagging) leave this state
// alone; it stays valid because they too only tombstone or re-flag rows.
//
// The unreported file. The program writes its change lines to standard error; when that is a
// file inside the followed tree, every line changes the file, which is a change to report, so
// the log would never go quiet. Changes and arrivals of that one file (known by device and
// inode, which the caller that knows where standard error goes fills in) are applied to the
// index like any other but never written as a line. Its leaving a folder is reported once, as
// rows keep no inode: that line changes a file no longer there, so nothing follows from it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_key.h"
#include "core/mft/volume_index.h"
#include "live/child_lists.h"
#include "live/folder_access.h"

namespace monitor_mac {

// Opens a folder below the root (live::open_folder); tests put a failing one in its place.
using FolderOpener = std::function<live::OpenedFolder(std::string_view root, std::string_view rest)>;

// Which file an entry is.
using FileIdentity = platform::FileKey;

struct DiffState {
  ChildLists children;
  uint64_t next_frn = mft::kRootFrn + 1;
  std::optional<FileIdentity> unreported;  // applied, never a change line
  // frn -> name on disk, for rows whose name is not UTF-8 (disk_names.h).
  std::unordered_map<uint64_t, std::string> disk_names;
  FolderOpener open_folder = [](std::string_view root, std::string_view rest) {
    return live::open_folder(root, rest);
  };
  // Rows with an frn at or above it were added while the current batch was applied, from the disk
  // as it was after every event of the batch: their content needs no second reading. Until a
  // caller marks its batches, no row counts as such.
  uint64_t batch_from_frn = UINT64_MAX;
};

// A diff state is built from the rows' parents (ChildLists::RowParents), taken from the index
// while a lock keeps it still; the state is then built with no lock held, as it would have been
// from the index.
DiffState build_diff_state(const ChildLists::RowParents& rows);
DiffState build_diff_state(const mft::VolumeIndex& index);

// A batch of events begins: what the diffing adds from now on is fresh.
inline void begin_batch(DiffState& state) { state.batch_from_frn = state.next_frn; }

// One line of text per change: "+ {}", "- {}", "- {} (subtree)", "~ {} ({} bytes)",
// "~ {} (kind changed)".
using ChangeSink = std::function<void(std::string line)>;

// Folders still to be diffed with recursion: (full path as the index spells it, frn).
struct PendingDir {
  std::string path;
  uint64_t frn;
};
using PendingDirs = std::vector<PendingDir>;

}  // namespace monitor_mac
