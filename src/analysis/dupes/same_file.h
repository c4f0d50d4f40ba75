// One physical file reached by several paths: hard links, bind mounts, or locations that
// overlap. Such paths are one file, never copies of each other, so the duplicate finder keeps
// only the first of them in a group and the page can never offer to delete a file's only copy.
//
// Identity is the device and inode that stat reports for the path (final links followed, as
// the hashing follows them). A path that cannot be stat'ed has no identity and is kept.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/file_key.h"

namespace dupes {

using FileKey = platform::FileKey;

using FileIdentity = std::function<std::optional<FileKey>(const std::string& path)>;

// stat(2) of the path.
std::optional<FileKey> system_file_identity(const std::string& path);

// For each path, whether an earlier path of the list is the same file.
std::vector<bool> repeated_files(std::span<const std::string> paths, const FileIdentity& identity);

}  // namespace dupes
