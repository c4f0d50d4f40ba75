// Where a path that the live monitor meets lies in an index: an event's path, or a folder's path
// as the index spells it.
//
// The rules are those of base/path: names split at "/" only ("\" is a byte of a name), paths
// compared in their normal spelling. A path lies in the index when its leading names are the
// root's byte for byte; only when they are not does a match in lower case count (the one
// Unicode rule, base/path/exact_first.h): an index whose root was spelled in another case on a
// file system that ignores case. What lies in a system area that a scan of "/" never enters
// is not in the index of "/".
#pragma once

#include <optional>
#include <string_view>

#include "base/path/exact_first.h"

namespace monitor_mac {

// Where `path` lies in the index of `root`: the root as the path spells it (`at`) and the names
// below it (`rest`, empty for the root itself); none when it lies outside the index.
std::optional<paths::Below> place_in_index(std::string_view root, std::string_view path);

}  // namespace monitor_mac
