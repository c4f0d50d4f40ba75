// The console benchmark: "--bench" PATH [words].
//
// It scans PATH as typed, with the bulk walker or, when the first word is "walkstd", with the
// portable walker, and prints what a developer wants to see of the result:
//   Elevated: true
//   Scanning PATH ...
//   [WALK] 877741 files + 122259 dirs, 12.3 GB total, in 812 ms (1231527 entries/sec)
//   Largest files:
//       1.0 GB  /path/of/the/largest
//   (at most five lines, largest allocated size first)
// Then the first word after PATH, compared exactly, decides: "save" writes the index's cache
// (bench_save.h), "watch" follows the disk for 15 s (bench_watch.h), and any other word starts the
// text of a timed query of all the words (core/query/bench_query.h) - "walkstd" included.
// A scan error is the one line "ERROR: {}" on the error stream after the two opening lines.
// The settings' excludes apply as in the application. The index lives only until the mode ends.
// On a volume with an event history the index carries a journal that starts at the event id read
// before the walk, so that a cache written by "save" is replayed by the restore mode from there.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "main/console/bench_watch.h"

namespace console {

// args as the command line gave them: program, "--bench", path, words...
// `watch` is how the "watch" word runs.
void run_bench(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const WatchRun& watch = {});

}  // namespace console
