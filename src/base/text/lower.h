// Unicode lower case and white space.
//
// `lower` is the one lower-case mapping of the whole system: the name blob, query tokens, full
// paths and sort keys all go through it, so that byte comparisons between them agree. It is the
// full Unicode mapping of the root locale (one character may become several; a capital sigma at
// the end of a word becomes the final small sigma). Pure ASCII input takes a fast path that
// never reaches ICU. Every function here takes texts of any length, beyond ICU's 32-bit ones.
//
// White space is the Unicode White_Space property, decoded here once for every trim and split
// (the query's token split uses white_space_at), so they all agree on what is white.
#pragma once

#include <string>
#include <string_view>

namespace text {

// Lower-cases UTF-8 text. Input that is not valid UTF-8 is lower-cased where it can be and
// otherwise passed through; callers store names only after lossy decoding.
std::string lower(std::string_view utf8);

// Appends lower(utf8) to out without a temporary string.
void append_lower(std::string_view utf8, std::string& out);

// True when every byte is ASCII but not an upper-case letter: the text is its own lower case,
// as most file names are, which this tells without lower-casing them.
bool is_ascii_lower(std::string_view bytes);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// Length in bytes of the White_Space character that starts at utf8[i], or 0; requires
// i < utf8.size(). Bytes that are not UTF-8, and a character cut short by the end of utf8, are
// not white.
size_t white_space_at(std::string_view utf8, size_t i);

// utf8 without leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view utf8);

}  // namespace text
