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
// A scan error is the one line "ERROR: {}" on the error stream after the two opening lines.
// The settings' excludes apply as in the application. The index lives only until the mode ends.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace console {

// args as the command line gave them: program, "--bench", path, words...
void run_bench(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace console
