// The portable walker: the same scan as mft::scan_path, with every folder read by the ordinary
// listing (readdir + one fstatat per entry) instead of the bulk read. It exists so that the
// console benchmark can measure what the bulk read saves; nothing else uses it. Its rows match
// the bulk walker's except that times before 1970 are 0, and its file numbers differ, as they
// do between any two scans.
#pragma once

#include <string_view>
#include <variant>

#include "core/mft/volume_index.h"
#include "core/walk/scan_error.h"
#include "core/walk/scan_progress.h"

namespace walk_portable {

std::variant<mft::VolumeIndex, mft::ScanError> scan_path(std::string_view path, mft::ScanProgress& progress);

}  // namespace walk_portable
