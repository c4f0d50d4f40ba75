/*
 * Implements the lexical path rules on bytes alone, without asking the disk: splitting through
 * ComponentCursor, the normal spelling and its check, prefix tests that stop only at a name
 * boundary, and joining one name at a time.
 */
#include "base/path/path_rules.h"

namespace paths {

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> names;
  for_each_component(path, [&](std::string_view name) { names.push_back(name); });
  return names;
}

std::string normal(std::string_view path) {
  if (path.empty()) return {};
  const bool absolute = path.front() == '/';
  std::vector<std::string_view> kept;
  size_t leading_ups = 0;  // ".." at the start of a relative path, which nothing can resolve
  for_each_component(path, [&](std::string_view name) {
    // ".." removes the name kept before it; with none kept it is dropped in an absolute path
    // ("/../x" is "/x") and counted in a relative one ("a/../../b" is "../b").
    if (name != "..") {
      kept.push_back(name);
    } else if (!kept.empty()) {
      kept.pop_back();
    } else if (!absolute) {
      ++leading_ups;
    }
  });
  std::string out;
  out.reserve(path.size());
  if (absolute) out.push_back('/');
  for (size_t i = 0; i < leading_ups; ++i) out.append(i == 0 ? ".." : "/..");
  for (std::string_view name : kept) {
    // No "/" is added right after the leading "/", so the result never holds "//".
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(name);
  }
  // A relative path whose names all cancel, such as "a/..", becomes ".".
  if (out.empty()) out = ".";
  return out;
}

bool is_normal(std::string_view path) {
  if (path.empty() || path == "/" || path == ".") return true;
  if (path.back() == '/') return false;
  // A "/" right after the previous one gives an empty name here, so "//x" and "a//b" are refused.
  bool seen_name = false;  // a name other than ".." before this one: a ".." after it resolves
  size_t start = path.front() == '/' ? 1 : 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view name = path.substr(start, end - start);
    if (name.empty() || name == ".") return false;
    if (name == "..") {
      // Mirrors normal(): ".." is allowed only at the start of a relative path, before any other
      // name.
      if (seen_name || path.front() == '/') return false;
    } else {
      seen_name = true;
    }
    start = end + 1;
  }
  return true;
}

bool is_inside_or_equal(std::string_view path, std::string_view folder) {
  if (!path.starts_with(folder)) return false;
  if (path.size() == folder.size()) return true;
  // The prefix must end at a name boundary: "/ab" is not in "/a", while every absolute path is in
  // "/".
  return folder.ends_with('/') || path[folder.size()] == '/';
}

bool is_inside(std::string_view path, std::string_view folder) {
  return path.size() > folder.size() && is_inside_or_equal(path, folder);
}

std::optional<std::string_view> below(std::string_view path, std::string_view folder) {
  if (!is_inside_or_equal(path, folder)) return std::nullopt;
  std::string_view rest = path.substr(folder.size());
  // One "/" is enough, since normal spellings hold no repeated ones.
  if (rest.starts_with('/')) rest.remove_prefix(1);
  return rest;
}

std::string_view without_trailing_slash(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  return path;
}

std::string_view base_name(std::string_view path) {
  if (path == "/") return path;
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view parent_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || path == "/") return {};
  // The parent of "/x" is "/" itself, not the empty text before the slash.
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string joined(std::string_view folder, std::string_view name) {
  std::string out;
  out.reserve(folder.size() + 1 + name.size());
  out.append(folder);
  append_joined(out, name);
  return out;
}

void append_joined(std::string& path, std::string_view name) {
  // An empty path or one ending in "/" gets no separator: joined("/", "a") is "/a".
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(name);
}

bool is_single_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace paths
