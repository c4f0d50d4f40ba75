#include "base/spelled_path.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <memory>

#include "base/text/utf8.h"

namespace platform {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

bool spelled_as(std::string_view name, std::string_view spelling) {
  if (text::is_valid_utf8(name)) return name == spelling;
  return text::from_utf8_lossy(name) == spelling;
}

// Appends to `path` (the folder as on disk so far) the one entry of that folder whose spelling
// is `component`; otherwise sets `error`.
bool append_entry(std::string& path, std::string_view component, int& error) {
  const std::unique_ptr<DIR, DirCloser> dir(::opendir(path.empty() ? "." : path.c_str()));
  if (!dir) {
    error = errno;
    return false;
  }
  std::string found;
  size_t matches = 0;
  errno = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || !spelled_as(name, component)) continue;
    if (++matches == 1) found = name;
  }
  if (errno != 0) error = errno;  // a listing cut short cannot tell one match from several
  else if (matches == 0) error = ENOENT;
  else if (matches > 1) error = kSharedSpelling;
  if (error != 0) return false;
  path.append(found);
  return true;
}

}  // namespace

bool holds_replacement(std::string_view spelled) { return spelled.find(kReplacement) != std::string_view::npos; }

OnDisk path_on_disk(std::string_view spelled) {
  OnDisk out;
  if (!holds_replacement(spelled)) {
    out.path = spelled;
    return out;
  }
  out.path.reserve(spelled.size());
  for (size_t at = 0; at < spelled.size();) {
    if (spelled[at] == '/') {
      out.path.push_back(spelled[at++]);
      continue;
    }
    const size_t end = std::min(spelled.find('/', at), spelled.size());
    const std::string_view component = spelled.substr(at, end - at);
    if (!holds_replacement(component)) out.path.append(component);
    else if (!append_entry(out.path, component, out.error)) return out;
    at = end;
  }
  return out;
}

namespace {

// call(the path on disk), or -1 with errno when the spelling names none.
template <typename Call>
int with_path_on_disk(const std::string& spelled, const Call& call) {
  if (!holds_replacement(spelled)) return call(spelled);
  const OnDisk on_disk = path_on_disk(spelled);
  if (on_disk.error == 0) return call(on_disk.path);
  errno = on_disk.error;
  return -1;
}

}  // namespace

int open_spelled(const std::string& spelled, int flags) {
  return with_path_on_disk(spelled, [&](const std::string& path) { return ::open(path.c_str(), flags); });
}

int stat_spelled(const std::string& spelled, struct stat& st, bool follow_links) {
  return with_path_on_disk(spelled, [&](const std::string& path) {
    return follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  });
}

}  // namespace platform
