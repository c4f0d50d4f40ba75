// The root of an index, made from a path as the user typed or chose it.
//
// White space around the path and "/" at its end are dropped, so "/home/ann/ " and
// "/home/ann//" name the same index as "/home/ann"; "/" stays "/". "/" is the only separator:
// "\" is a byte of a name, so a folder whose name ends in "\" keeps it. The rest is kept as
// typed: "." and ".." mean what the kernel makes of them with the links on the way, which only
// resolving the path tells (base/page_path.h: real_root), not its text.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "core/walk/scan_error.h"

namespace mft {

// Trims Unicode White_Space from both ends, then strips every trailing "/". A text of "/" only
// becomes "/"; nothing left is the error "empty path".
std::variant<std::string, ScanError> normalize_root(std::string_view path);

}  // namespace mft
