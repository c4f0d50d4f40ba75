/*
 * Runs the walk on the calling thread, filling the caller's progress record.
 */
#include "features/scan/walk_runner.h"

#include "core/walk/scan_path.h"

namespace scan {

WalkResult walk_here(std::string root, std::shared_ptr<mft::ScanProgress> progress) {
  return mft::scan_path(root, *progress);
}

}  // namespace scan
