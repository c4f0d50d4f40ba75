// One UTF-8 code point at any byte offset, read the way ICU reads it.
//
// ICU's decoding macros take 32-bit offsets, so texts longer than 2 GiB cannot be handed to
// them whole. A UTF-8 sequence is at most four bytes and the macros never look further than
// that, so each call sees only the four-byte window next to the offset: the result is the same
// as decoding the whole text, for a text of any length. Bytes that are not UTF-8 decode to a
// negative value, grouped as ICU groups them (one maximal ill-formed subsequence at a time),
// so that callers step over them exactly as ICU's own string functions do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace text {

struct CodePoint {
  int32_t value;  // the code point, or negative for bytes that are not UTF-8
  size_t length;  // bytes it occupies; at least 1
};

// The code point that starts at s[i]; requires i < s.size().
CodePoint code_point_at(std::string_view s, size_t i);

// The code point that ends just before s[end]; requires 0 < end <= s.size().
CodePoint code_point_before(std::string_view s, size_t end);

}  // namespace text
