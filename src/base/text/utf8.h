// UTF-8 validation and lossy decoding of names.
//
// Linux names are bytes. Rows store them as UTF-8 text, so a name that is not valid UTF-8 is
// decoded lossily: each maximal ill-formed subsequence becomes one U+FFFD, the practice that
// Unicode recommends and that other tools follow, so two programs show the same text.
#pragma once

#include <string>
#include <string_view>

namespace text {

bool is_valid_utf8(std::string_view bytes);

// bytes unchanged when valid, else with every maximal ill-formed subsequence replaced by U+FFFD.
std::string from_utf8_lossy(std::string_view bytes);

// Appends from_utf8_lossy(bytes) to out.
void append_utf8_lossy(std::string_view bytes, std::string& out);

}  // namespace text
