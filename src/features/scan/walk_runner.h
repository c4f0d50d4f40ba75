// How a scan gets its walk: the root walked into a fresh index, the progress record kept current.
// The scan command has the runtime's blocking pool run it; the back end's own re-read of a
// location, on a thread of its own already, walks where it is (walk_here).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "core/mft/volume_index.h"
#include "core/walk/scan_error.h"
#include "core/walk/scan_progress.h"

namespace scan {

using WalkResult = std::variant<mft::VolumeIndex, mft::ScanError>;

// Runs mft::scan_path of the root, updating the progress record, and waits for it. Throws when
// the walk ended without a result.
using WalkRunner = std::function<WalkResult(std::string root, std::shared_ptr<mft::ScanProgress> progress)>;

// mft::scan_path on the calling thread.
WalkResult walk_here(std::string root, std::shared_ptr<mft::ScanProgress> progress);

}  // namespace scan
