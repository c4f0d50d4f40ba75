#include "features/analysis/audit/file_probe.h"

#include <sys/stat.h>

namespace audit {

namespace {

bool never_online_only(const std::string&) { return false; }

std::optional<uint64_t> regular_size(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return uint64_t(st.st_size);
}

std::optional<platform::FileKey> folder_key(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return platform::FileKey{st.st_dev, st.st_ino};
}

}  // namespace

std::function<bool(const std::string& path)> outside_on_disk(const std::string& folder) {
  const std::optional<platform::FileKey> audited = folder_key(folder);
  if (!audited) return [](const std::string&) { return false; };
  return [audited = *audited](const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      const std::optional<platform::FileKey> on_the_way = folder_key(path.substr(0, slash));
      if (!on_the_way || *on_the_way == audited) return false;
    }
    return true;
  };
}

FileProbe FileProbe::system() {
  FileProbe probe;
  probe.online_only = never_online_only;
  probe.read = [](const std::string& path, ReadOf what, const std::atomic<bool>& cancel) {
    Probed probed;
    const analysis::HashOptions options{.cancel = &cancel, .follow_links = what == ReadOf::kAudited};
    probed.hash = analysis::hash_file(path, options, &probed.identity);
    return probed;
  };
  probe.identity = dupes::system_file_identity;
  probe.disk_size = regular_size;
  return probe;
}

}  // namespace audit
