// The command `scan_path`: index a location, or refresh one, and keep it current.
//
// The order matters for what the index misses: the current event id is read before the walk, so
// every change made while the walk runs lies after it, and the monitor started from that id
// replays those changes into the new index. The walk runs away from the runtime's workers; the
// ticker reports while it runs. The location is checked against the installed set twice: before
// the walk (nothing is started for a covered location) and at the installation (a location that
// became covered while the walk ran installs nothing). The reply does not wait for the cache save,
// but for the parent rows of the Disk Space view (space/parent_rows.h), which the page asks for
// the moment the scan ends, while the save and the watches compete for the processors.
//
// The root is the path's real path (base/page_path.h), taken before the coverage check, so that
// /x//tree, /x/./tree and a link to /x/tree are the one location /x/tree, rescanned under its
// volume id, and /x/tree/../tree2 is not taken for a folder inside /x/tree.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "app/reply/answer.h"
#include "features/scan/journal_source.h"
#include "app/state/cache_save.h"
#include "app/state/events.h"
#include "core/mft/volume_index.h"
#include "core/walk/scan_error.h"
#include "core/walk/scan_progress.h"

namespace scan {

using WalkResult = std::variant<mft::VolumeIndex, mft::ScanError>;

// Runs mft::scan_path of the root, updating the progress record, off the caller's thread (the
// runtime's blocking pool) and waits for it. Throws when the task ended without a result.
using WalkRunner = std::function<WalkResult(std::string root, std::shared_ptr<mft::ScanProgress> progress)>;

// The body of `scan_path`: answers the ScanStats of the installed index, or the message of
// mft::normalize_root, the path's fault (a NUL byte, not absolute), the COVERED message, the
// walk's message, or "scan task failed: {}".
// `launch` starts the progress ticker.
reply::Answer scan_path(const state::App& app, std::string_view path, const WalkRunner& run_walk,
                        const JournalSource& journal = {}, const state::ThreadLauncher& launch = state::launch_detached);

// "COVERED|{root}|{path} is already searchable inside the {root} index. Rescan {root} to refresh it."
std::string covered_message(std::string_view covering_root, std::string_view path);

}  // namespace scan
