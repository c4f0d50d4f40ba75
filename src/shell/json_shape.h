// How deeply a JSON text nests and how many values it holds, found before any document is built.
//
// The pages' arguments are an object of scalars and lists of scalars: two levels, and as many
// values as the longest list (a delete of 100,000 paths). A parsed document costs far more than
// its text: each value is a node of 16 bytes, and each string an object of its own besides
// (about 64 bytes for `"",`, three bytes of text). A body nested millions of levels deep costs
// the parser a node and a stack entry per level, and one of millions of tiny values costs twenty
// times its size, so either is refused by a linear scan of the text before it is parsed.
// Brackets and commas inside strings (with their escapes) do not count; a malformed text is left
// for the parser to describe.
#pragma once

#include <cstddef>
#include <string_view>

namespace shell {

// Far above the two levels of every command's arguments.
inline constexpr std::size_t kMaxJsonDepth = 16;
// Ten times the longest list a page sends; with the bridge's body limit, a document of at most
// this many values costs no more than about 100 MB while it lives.
inline constexpr std::size_t kMaxJsonValues = 1'000'000;

struct JsonShape {
  std::size_t depth = 0;   // the deepest nesting of arrays and objects
  std::size_t values = 0;  // at least the values and members held: commas and containers, plus one
};

JsonShape json_shape(std::string_view text);

}  // namespace shell
