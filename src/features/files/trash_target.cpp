#include "features/files/trash_target.h"

#include <filesystem>
#include <system_error>

#include "base/page_path.h"

namespace files {

namespace fs = std::filesystem;

namespace {

TrashTarget unresolved(const std::string& path, const std::string& reason) {
  return {"", "cannot resolve \"" + path + "\": " + reason};
}

}  // namespace

TrashTarget resolve_trash_target(const std::string& path) {
  if (auto fault = platform::page_path_fault(path)) return unresolved(path, *fault);
  std::error_code error;
  fs::path full(path);
  if (!full.has_filename()) full = full.parent_path();  // "a/b/" names b
  const fs::path name = full.filename();
  if (name.empty() || name == "." || name == ".." || full == full.root_path())
    return unresolved(path, "it names no file or folder");
  const fs::path parent = fs::canonical(full.parent_path(), error);
  if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
    return {"", "", true};
  if (error) return unresolved(path, error.message());
  return {(parent / name).string(), ""};
}

}  // namespace files
