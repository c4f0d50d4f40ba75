/*
 * Checks a path from a page, giving a message for the first fault in this order: NUL byte,
 * cut-short mark, not absolute. It also resolves a root's links.
 */
#include "base/page_path.h"

#include <stdlib.h>

#include <memory>

#include "base/path/path_rules.h"

namespace platform {

std::optional<std::string> nul_fault(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::string("the path holds a NUL byte");
  return std::nullopt;
}

std::optional<std::string> page_path_fault(std::string_view path) {
  if (auto fault = nul_fault(path)) return fault;
  if (path.starts_with(kCutPathMark))
    return "\"" + std::string(path) + "\" is cut short: it lies too deep to be named whole, so nothing can act on it";
  if (path.empty() || path.front() != '/') return "\"" + std::string(path) + "\" is not an absolute path";
  return std::nullopt;
}

std::string real_root(const std::string& root) {
  const std::unique_ptr<char, decltype(&::free)> resolved(::realpath(root.c_str(), nullptr), &::free);
  // When realpath fails, for example for a root that is not there, the root is only respelled and
  // its links are left unresolved.
  if (resolved) return resolved.get();
  return paths::normal(root);
}

}  // namespace platform
