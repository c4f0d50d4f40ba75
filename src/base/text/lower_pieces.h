// Lower-casing a text of any length through ICU, whose lengths are 32-bit.
//
// The text goes to ICU in pieces of at most max_piece bytes, cut only where ICU decodes the
// whole text into the same code points, so no UTF-8 sequence is ever split. Lower-casing maps
// one code point at a time except for one rule of the root locale: a capital sigma becomes the
// final small sigma when a cased letter precedes it and none follows, looking past any number
// of case-ignorable characters (apostrophes, combining marks) on either side. So only the first
// and the last letter of a piece that is not case-ignorable can look across its edges. When
// such a letter is a capital sigma and the text beyond that edge has a cased letter first, the
// piece goes to ICU with one stand-in cased letter on that side, whose own output is dropped;
// that copy is rare and never longer than max_piece + 2 bytes.
//
// The result is byte for byte that of lower-casing the whole text in one call. Used by
// text::lower, which passes the piece length; tests pass tiny ones to put edges everywhere.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// Appends the lower case of utf8 to out. max_piece below 4 counts as 4, so every piece holds at
// least one whole sequence; max_piece + 2 must fit ICU's int32_t lengths. When ICU fails, out
// gets utf8 unchanged rather than half-mapped.
void append_lower_in_pieces(std::string_view utf8, size_t max_piece, std::string& out);

}  // namespace text
