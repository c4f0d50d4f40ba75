// The root of an index, made from a path as the user typed or chose it.
//
// White space around the path and separators at its end are dropped, so "/home/ann/ " and
// "/home/ann//" name the same index as "/home/ann"; "/" stays "/". Separators at the start and
// inside are kept as typed: the root is compared and shown as the user wrote it.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "core/walk/scan_error.h"

namespace mft {

// Trims Unicode White_Space from both ends, then strips every trailing "/" and "\". A text of
// separators only becomes "/" when it began with "/"; nothing left is the error "empty path".
std::variant<std::string, ScanError> normalize_root(std::string_view path);

}  // namespace mft
