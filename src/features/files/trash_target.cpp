#include "features/files/trash_target.h"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#include "base/page_path.h"
#include "base/spelled_path.h"

namespace files {

namespace fs = std::filesystem;

namespace {

TrashTarget unresolved(const std::string& path, const std::string& reason) {
  return {"", "cannot resolve \"" + path + "\": " + reason};
}

// Why the file a spelling names cannot be told; none when it can, or when nothing reads as it
// (then the spelling itself names nothing, as the Trash will tell).
std::optional<std::string> spelling_fault(const platform::OnDisk& on_disk) {
  if (on_disk.error == 0 || on_disk.error == ENOENT) return std::nullopt;
  if (on_disk.error == platform::kSharedSpelling) return std::string(platform::kSharedSpellingText);
  return std::generic_category().message(on_disk.error);
}

}  // namespace

TrashTarget resolve_trash_target(const std::string& path) {
  if (auto fault = platform::page_path_fault(path)) return unresolved(path, *fault);
  const platform::OnDisk on_disk = platform::path_on_disk(path);
  if (auto fault = spelling_fault(on_disk)) return unresolved(path, *fault);
  std::error_code error;
  fs::path full(on_disk.error == 0 ? on_disk.path : path);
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
