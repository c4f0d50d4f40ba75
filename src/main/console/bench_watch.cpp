/*
 * Runs the benchmark's watch: the index takes changes from the present moment for run.seconds on
 * run.streams, each one printed as an indented line, then the number applied and the index's new
 * totals.
 */
#include "main/console/bench_watch.h"

#include <string>

#include "main/console/console_lines.h"
#include "live/run_sync.h"

namespace console {

void run_bench_watch(mft::VolumeIndex& index, std::ostream& out, const WatchRun& run) {
  out << "Watching " << index.root << " for 15 s — create/rename/delete files now...\n";
  out.flush();
  const monitor_mac::ChangeSink sink = [&out](std::string line) { print_change_line(out, line); };
  const uint64_t changes = monitor_mac::run_sync(index, live::kSinceNow, run.seconds, false, sink, run.streams);
  out << changes << " changes applied; index now " << counts_text(index) << "\n";
}

}  // namespace console
