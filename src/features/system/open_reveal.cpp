/*
 * Opens a path with the default handler or shows it in the file manager, after checking the path
 * with page_path_fault. A path that no longer exists gives a null answer rather than a failure.
 */
#include "features/system/open_reveal.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "base/page_path.h"

namespace platform {

namespace {

// Uses lstat, so a dangling symbolic link counts as present. Errors other than a missing name,
// such as no permission, do not count as missing.
bool missing(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// The folder that holds path ("/" for "/" itself); trailing separators name no item.
std::string parent_folder(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

reply::Answer open_path(const std::string& path, DefaultHandler& handler) {
  static constexpr std::string_view kFailed = "could not open: ";
  if (std::optional<std::string> reason = platform::page_path_fault(path)) return reply::Answer::failure(std::string(kFailed) + *reason);
  if (missing(path)) return reply::Answer::null();
  if (std::optional<std::string> error = handler.open(path))
    return reply::Answer::failure(std::string(kFailed) + *error);
  return reply::Answer::null();
}

reply::Answer reveal_path(const std::string& path, FileManager& manager, DefaultHandler& handler) {
  static constexpr std::string_view kFailed = "could not show in the file manager: ";
  if (std::optional<std::string> reason = platform::page_path_fault(path)) return reply::Answer::failure(std::string(kFailed) + *reason);
  // A missing path, or a false from show_item, ends here with a null answer. The containing folder
  // is opened only after show_item returned true: for "/a/b/" that folder is "/a".
  if (missing(path) || !manager.show_item(path)) return reply::Answer::null();
  if (std::optional<std::string> error = handler.open(parent_folder(path)))
    return reply::Answer::failure(std::string(kFailed) + *error);
  return reply::Answer::null();
}

}  // namespace platform
