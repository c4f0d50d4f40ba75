#include "features/files/trash_target.h"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#include "base/page_path.h"
#include "base/path/path_rules.h"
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

fs::path CanonicalFolders::canonical(const std::string& folder, std::error_code& error) {
  {
    const std::lock_guard lock(mutex_);
    if (const auto known = known_.find(folder); known != known_.end()) {
      error = known->second.second;
      return known->second.first;
    }
  }
  fs::path found = fs::canonical(fs::path(folder), error);
  const std::lock_guard lock(mutex_);
  known_.try_emplace(folder, found, error);
  return found;
}

TrashTarget resolve_trash_target(const std::string& path) {
  CanonicalFolders folders;
  return resolve_trash_target(path, folders);
}

TrashTarget resolve_trash_target(const std::string& path, CanonicalFolders& folders) {
  if (auto fault = platform::page_path_fault(path)) return unresolved(path, *fault);
  const platform::OnDisk on_disk = platform::path_on_disk(path);
  if (auto fault = spelling_fault(on_disk)) return unresolved(path, *fault);
  // "a/b/" names b; "." and ".." are left to the file system, which knows the links on the way.
  const std::string_view full = paths::without_trailing_slash(on_disk.error == 0 ? on_disk.path : path);
  const std::string_view name = paths::base_name(full);
  if (!paths::is_single_name(name)) return unresolved(path, "it names no file or folder");
  std::error_code error;
  const fs::path parent = folders.canonical(std::string(paths::parent_of(full)), error);
  if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
    return {"", "", true};
  if (error) return unresolved(path, error.message());
  return {paths::joined(parent.string(), name), ""};
}

}  // namespace files
