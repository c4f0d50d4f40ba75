#include "features/files/move_gate.h"

namespace files {

MoveGate& MoveGate::process() {
  static MoveGate gate;
  return gate;
}

void MoveGate::record(const std::string& path, const platform::FileKey* key) {
  paths_.insert(path);
  if (key) keys_.insert(*key);
}

bool MoveGate::moved_path(std::string_view path) const {
  for (size_t end = path.size(); end > 0 && end != std::string_view::npos; end = path.rfind('/', end - 1)) {
    if (paths_.contains(path.substr(0, end))) return true;
  }
  return false;
}

bool at_or_below(std::string_view path, std::string_view folder) {
  if (folder == "/") return !path.empty() && path.front() == '/';
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace files
