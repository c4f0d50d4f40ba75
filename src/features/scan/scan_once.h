// One scan of a location at a time: the one function that decides whether a scan walks or waits.
//
// A scan asked for while another of the same root runs - a page's Rescan while the back end
// reads a location again after a lost stream, or a second click - would walk the same tree
// twice and install twice; instead it waits for the running one and answers its answer. Roots
// are compared as given: the callers pass the real path of the location (base/page_path.h), so
// one folder is one key.
//
// Invariants: a root has an entry in `scans` exactly while its scan runs; the entry is taken out
// before its answer is given, so a scan asked for after the answer walks anew, and every scan
// that waited gets the answer of the one it waited for (a failure included). `scans` is taken
// alone and never held while a scan runs or while one waits.
#pragma once

#include <functional>
#include <string>

#include "app/reply/answer.h"
#include "app/state/app_state.h"

namespace scan {

// Runs `scan` for `root` unless a scan of that root runs already; then writes "[{}] a scan of
// this location runs already: waiting for it" and waits for that one. Answers the scan's
// answer; a scan that throws answers "scan task failed: {}".
reply::Answer scan_once(state::AppState& state, const std::string& root, const std::function<reply::Answer()>& scan);

}  // namespace scan
