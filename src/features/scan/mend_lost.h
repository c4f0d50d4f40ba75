// A location whose event stream was lost is read again by the back end, page or no page.
//
// The live monitor gives up on an index whose stream lost track of the tree: a lost queue (four
// large copies at once overflow it), dropped history too large to re-read folder by folder, or a
// stream that ended for an error. What changed meanwhile would stay wrong in the index until the
// next start or a page's Rescan, and no page may be open to ask for one. So the back end scans
// the location itself, as the scan command does (scan_path): the walk runs beside the installed
// index, which stays searchable until the fresh one takes its place under the same volume id, and
// the monitor starts anew on the fresh index from the id read before the walk, so what changes
// during the walk is replayed. A page told "rescan-needed" asks for a scan of its own, which
// joins this one (scan_once.h) and shows its progress.
#pragma once

#include <string>

#include "app/state/events.h"
#include "features/scan/journal_source.h"

namespace scan {

// Makes the thread that starts the re-reads, at the calling thread's priority, once per process:
// the installations that follow a location call it first (their threads are not a monitor's).
void prepare_mending();

// Starts the re-read of `root` on a thread of journal.launch, which that thread starts, and
// returns at once; the lines
// "[{}] reading the location again" and, at its end, "[{}] read again" or "[{}] could not be
// read again: {}" go to standard error.
void mend_lost_stream(const state::App& app, const std::string& root, const JournalSource& journal);

}  // namespace scan
