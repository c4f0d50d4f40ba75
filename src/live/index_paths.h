// Paths as the live monitor meets them: event paths below an index root, and child paths.
//
// A path names something below the root when its first bytes equal the root with ASCII letters
// folded and the next byte is "/" or the end (every absolute path lies below "/"). Folding only
// ASCII letters keeps lengths equal, so the rest can be cut off by the root's length.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace monitor_mac {

// The part of `path` below `root`, without leading and trailing "/" (empty for the root
// itself); none when `path` does not lie below `root`.
std::optional<std::string_view> rest_below_root(std::string_view root, std::string_view path);

// dir + "/" + name, without doubling a "/" that dir already ends with.
std::string child_path(std::string_view dir, std::string_view name);

// For the root "/": `path` is a system area that is never entered, or lies inside one.
bool in_system_area(std::string_view root, std::string_view path);

}  // namespace monitor_mac
