// The context that lower-casing looks at: the one rule of the root locale whose outcome depends
// on the letters around a character.
//
// A capital sigma becomes the final small sigma when a cased letter precedes it and none follows,
// looking past any number of case-ignorable characters (apostrophes, combining marks) on either
// side. The look stops at the first character that is not case-ignorable, at bytes that are not
// UTF-8 (where ICU's look stops as well), and at the edge of the text it is given. Both
// text::lower (over its pieces) and the content search's lower case of raw bytes ask here, so they
// agree on every sigma.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace text {

inline constexpr int32_t kCapitalSigma = 0x03A3;

bool is_cased(int32_t code_point);

// Where the first code point from s[i] on that is not case-ignorable starts; s.size() when none is.
size_t skip_case_ignorable(std::string_view s, size_t i);

// The first code point from s[i] on that is not case-ignorable; negative at the end of s and at
// bytes that are not UTF-8.
int32_t first_not_ignorable_from(std::string_view s, size_t i);

// The same, looking backward from just before s[end].
int32_t last_not_ignorable_before(std::string_view s, size_t end);

}  // namespace text
