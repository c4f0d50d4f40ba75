#include "core/walk/normalize_root.h"

#include "base/text/lower.h"

namespace mft {

std::variant<std::string, ScanError> normalize_root(std::string_view path) {
  const std::string_view trimmed = text::trim_white_space(path);
  size_t end = trimmed.size();
  while (end > 0 && (trimmed[end - 1] == '/' || trimmed[end - 1] == '\\')) --end;
  if (end > 0) return std::string(trimmed.substr(0, end));
  if (!trimmed.empty() && trimmed.front() == '/') return std::string("/");
  return ScanError{"empty path"};
}

}  // namespace mft
