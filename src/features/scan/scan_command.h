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
//
// One scan per location at a time (scan_once.h): a scan of a root that is being scanned already
// (by a page, or by the back end mending a lost stream) waits for that scan and answers its
// answer, so the command may wait as long as a walk: the command table runs it on the
// runtime's blocking pool.
#pragma once

#include <string>
#include <string_view>

#include "app/reply/answer.h"
#include "features/scan/journal_source.h"
#include "features/scan/walk_runner.h"
#include "app/state/cache_save.h"
#include "app/state/events.h"
#include "app/state/index_set.h"

namespace scan {

// The body of `scan_path`: answers the ScanStats of the installed index, or the message of
// mft::normalize_root, the path's fault (a NUL byte, not absolute), the COVERED message, the
// walk's message, or "scan task failed: {}"; the answer of the running scan of the same root,
// when there is one. `launch` starts the progress ticker. With Installing::kOverItsLocation (the
// program reading a location again on its own) a location forgotten meanwhile is not installed
// again: the answer is then kForgottenMessage.
reply::Answer scan_path(const state::App& app, std::string_view path, const WalkRunner& run_walk,
                        const JournalSource& journal = {}, const state::ThreadLauncher& launch = state::launch_detached,
                        state::Installing installing = state::Installing::kAny);

inline constexpr std::string_view kForgottenMessage = "the location was forgotten while it was read again";

// "COVERED|{root}|{path} is already searchable inside the {root} index. Rescan {root} to refresh it."
std::string covered_message(std::string_view covering_root, std::string_view path);

}  // namespace scan
