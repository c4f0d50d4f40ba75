/*
 * Answers platform queries: fixed platform details, a folder listability probe for roots, and a
 * fixed Full Disk Access result.
 */
#include "features/platform/platform_queries.h"

#include <fcntl.h>
#include <unistd.h>

#include "app/config/app_context.h"

namespace platform {

namespace {

bool can_list(const std::string& path) {
  // A NUL would cut the C string short and probe another path, so such a path counts as
  // unlistable.
  if (path.find('\0') != std::string::npos) return false;
  // O_DIRECTORY makes a regular file fail too; the descriptor only shows that the folder can be
  // opened.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

void append_json(std::string& out, const PlatformInfo& info) {
  reply::Object(out).field("sep", info.sep).field("os", info.os).field("version", info.version).close();
}

PlatformInfo platform_info() { return {"/", "linux", config::kVersion}; }

// Returns, in their input order, the roots that cannot be opened as folders for reading.
std::vector<std::string> cloud_offline(const std::vector<std::string>& roots) {
  std::vector<std::string> offline;
  for (const std::string& root : roots)
    if (!can_list(root)) offline.push_back(root);
  return offline;
}

// Always true, as there is no such permission to check here.
bool full_disk_access() { return true; }

reply::Answer open_fda_settings() {
  return reply::Answer::failure(
      "could not open Settings: Linux has no Full Disk Access setting; Seekwell reads every folder your account can "
      "read");
}

}  // namespace platform
