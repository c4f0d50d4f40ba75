// Where a path that the live monitor meets lies in an index: an event's path, or a folder's path
// as the index spells it.
//
// The rule is the coverage rule's (base/coverage.h: place_in_location), the root itself
// included: names split at "/" only ("\" is a byte of a name), the root's names byte for byte
// first; a spelling in lower case (the one Unicode rule) only where the disk lets it stand for
// the root (base/path/folded_stand_in.h: it names nothing, or the root's own folder, as on a file
// system that ignores case). What lies in a system area that a scan of "/" never enters is not in
// the index of "/".
#pragma once

#include <optional>
#include <string_view>

#include "base/path/exact_first.h"

namespace monitor_mac {

// Where `path` lies in the index of `root`: the root as the path spells it (`at`) and the names
// below it (`rest`, empty for the root itself); none when it lies outside the index.
std::optional<paths::Below> place_in_index(std::string_view root, std::string_view path);

}  // namespace monitor_mac
