/*
 * Asks the disk, following links, whether the asked spelling names nothing or the same device and
 * inode as the folded match.
 */
#include "base/path/folded_stand_in.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/spelled_path.h"

namespace paths {

bool folded_match_stands_in(const std::string& asked, const std::string& found) {
  struct stat at_asked {};
  // ENOTDIR also counts as nothing there: a name on the way is not a folder.
  if (platform::stat_spelled(asked, at_asked, true) != 0) return errno == ENOENT || errno == ENOTDIR;
  struct stat at_found {};
  if (platform::stat_spelled(found, at_found, true) != 0) return false;
  return at_asked.st_dev == at_found.st_dev && at_asked.st_ino == at_found.st_ino;
}

}  // namespace paths
