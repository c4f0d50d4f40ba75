// How deeply a JSON text nests, found before any document is built.
//
// The pages' arguments are an object of scalars and lists of scalars: two levels. A body nested
// millions of levels deep costs the parser a node and a stack entry per level, so it is refused
// by a linear scan of its brackets before it is parsed. Brackets inside strings (with their
// escapes) do not count; a malformed text is left for the parser to describe.
#pragma once

#include <cstddef>
#include <string_view>

namespace shell {

// Far above the two levels of every command's arguments.
inline constexpr std::size_t kMaxJsonDepth = 16;

// True when arrays and objects in `text` nest more than `max_depth` levels.
bool nests_deeper_than(std::string_view text, std::size_t max_depth);

}  // namespace shell
