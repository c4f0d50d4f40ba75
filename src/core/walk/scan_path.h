// The scan of a location into a finished index with the bulk walker: the one the application
// and the console benchmark use. Every folder is read by the bulk read (getdents64 + statx),
// falling back to the ordinary listing where that cannot be used (see bulk_reader.h); the steps
// and messages are those of walk::run_scan.
#pragma once

#include <string_view>
#include <variant>

#include "core/mft/volume_index.h"
#include "core/walk/scan_error.h"
#include "core/walk/scan_progress.h"

namespace mft {

// Blocks until the walk and the finishing pass are done. The index has the label "WALK",
// position 0, no journal and restored false. Folders that could not be read are reported on
// standard error.
std::variant<VolumeIndex, ScanError> scan_path(std::string_view path, ScanProgress& progress);

}  // namespace mft
