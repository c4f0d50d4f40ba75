/*
 * Turns a typed path into an index root by trimming white space and trailing slashes.
 */
#include "core/walk/normalize_root.h"

#include "base/text/lower.h"

namespace mft {

std::variant<std::string, ScanError> normalize_root(std::string_view path) {
  const std::string_view trimmed = text::trim_white_space(path);
  if (trimmed.empty()) return ScanError{"empty path"};
  const size_t last_name_byte = trimmed.find_last_not_of('/');
  // A text of slashes only, such as "///", becomes "/".
  if (last_name_byte == std::string_view::npos) return std::string("/");
  // "/home/ann//" has its last non-slash byte at index 8, keeping "/home/ann".
  return std::string(trimmed.substr(0, last_name_byte + 1));
}

}  // namespace mft
