/*
 * Builds the system's disk probe from free functions and hash_file.
 */
#include "analysis/audit/file_probe.h"

#include <sys/stat.h>

namespace audit {

namespace {

bool never_online_only(const std::string&) { return false; }

std::optional<uint64_t> regular_size(const std::string& path) {
  struct stat st {};
  // stat follows the final link; a failing stat or anything but a regular file answers none.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return uint64_t(st.st_size);
}

}  // namespace

FileProbe FileProbe::system() {
  FileProbe probe;
  probe.online_only = never_online_only;
  probe.read = [](const std::string& path, ReadOf what, const std::atomic<bool>& cancel) {
    Probed probed;
    // Links are followed only when hashing the audited path itself; every other read takes the
    // path as it is.
    const analysis::HashOptions options{.cancel = &cancel, .follow_links = what == ReadOf::kAudited};
    probed.hash = analysis::hash_file(path, options, &probed.identity);
    return probed;
  };
  probe.identity = dupes::system_file_identity;
  probe.disk_size = regular_size;
  return probe;
}

}  // namespace audit
