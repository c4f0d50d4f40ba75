// ASCII case folding for path components and suffix tests, and the ASCII test of text.
//
// Path matching folds ASCII letters only and compares every other byte exactly, so these
// helpers never decode UTF-8: a byte >= 0x80 only ever equals itself.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace text {

// The number of bytes below 0x80 that `bytes` starts with. Inline: lower case and UTF-8
// validation take it as their fast path for every name.
inline size_t ascii_prefix(std::string_view bytes) {
  // Eight bytes at a time: names are short, but paths and blobs are not.
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    if (word & 0x8080808080808080ULL) break;
  }
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i;
}

// True when every byte is below 0x80.
inline bool is_ascii(std::string_view bytes) { return ascii_prefix(bytes) == bytes.size(); }

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c; }

// Equal byte lengths and equal bytes once ASCII letters are folded.
constexpr bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

constexpr bool ascii_istarts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && ascii_iequals(s.substr(0, prefix.size()), prefix);
}

constexpr bool ascii_iends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && ascii_iequals(s.substr(s.size() - suffix.size()), suffix);
}

}  // namespace text
