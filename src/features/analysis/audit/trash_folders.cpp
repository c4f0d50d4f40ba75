#include "features/analysis/audit/trash_folders.h"

#include <filesystem>
#include <system_error>

#include "base/platform.h"

namespace audit {

namespace {

bool is_trash_component(std::string_view name) { return name == ".Trash" || name.starts_with(".Trash-"); }

bool inside(std::string_view path, std::string_view folder) {
  return !folder.empty() && path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// The folder's path with every link on the way resolved, as far as it exists; empty when that
// is the path itself or cannot be told.
std::string real_spelling(const std::string& folder) {
  if (folder.empty()) return {};
  std::error_code error;
  const std::string real = std::filesystem::weakly_canonical(folder, error).string();
  return error || real == folder ? std::string() : real;
}

}  // namespace

TrashFolders::TrashFolders(std::string home_trash)
    : home_trash_(std::move(home_trash)), real_home_trash_(real_spelling(home_trash_)) {}

TrashFolders TrashFolders::system() {
  const std::optional<std::filesystem::path> data = platform::app_data_dir();
  return TrashFolders(data ? (*data / "Trash").string() : std::string());
}

TrashFolders TrashFolders::with_leaving(std::function<bool(std::string_view path)> leaving) const {
  TrashFolders out = *this;
  out.leaving_ = std::move(leaving);
  return out;
}

bool TrashFolders::contains(std::string_view path) const {
  if (inside(path, home_trash_) || inside(path, real_home_trash_)) return true;
  if (leaving_ && leaving_(path)) return true;
  // Most paths hold no such name at all; one search rules them out before any splitting.
  if (!path.starts_with(".Trash") && path.find("/.Trash") == std::string_view::npos) return false;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end < path.size() && is_trash_component(path.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace audit
