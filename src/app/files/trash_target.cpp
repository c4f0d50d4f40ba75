/*
 * Builds the absolute path to send to the Trash: a relative path is joined to the current
 * directory, and only the parent folder is made canonical, so the last component itself (even a
 * symbolic link) is what goes. Any failure gives an empty path and a "cannot resolve" reason.
 */
#include "app/files/trash_target.h"

#include <filesystem>
#include <system_error>

namespace files {

namespace fs = std::filesystem;

namespace {

TrashTarget unresolved(const std::string& path, const std::string& reason) {
  return {"", "cannot resolve \"" + path + "\": " + reason};
}

}  // namespace

TrashTarget resolve_trash_target(const std::string& path) {
  if (path.empty()) return unresolved(path, "the path is empty");
  if (path.find('\0') != std::string::npos) return unresolved(path, "the path contains a NUL byte");
  std::error_code error;
  fs::path full = fs::path(path).is_absolute() ? fs::path(path) : fs::current_path(error) / path;
  if (error) return unresolved(path, error.message());
  if (!full.has_filename()) full = full.parent_path();  // "a/b/" names b
  const fs::path name = full.filename();
  // ".", ".." and the root itself name no single entry that could be moved.
  if (name.empty() || name == "." || name == ".." || full == full.root_path())
    return unresolved(path, "it names no file or folder");
  // This fails when the parent folder does not exist.
  const fs::path parent = fs::canonical(full.parent_path(), error);
  if (error) return unresolved(path, error.message());
  return {(parent / name).string(), ""};
}

}  // namespace files
