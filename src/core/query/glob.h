// Wildcard patterns over bytes: "*" is any run of bytes (also none), "?" exactly one byte, every
// other byte itself. A pattern matches the whole name, not a part of it.
//
// "?" counts bytes, not characters: a character of several UTF-8 bytes needs as many "?".
// A "*" in the pattern is always a wildcard, also where the name holds a "*" byte, so "*.txt"
// matches "*a.txt".
#pragma once

#include <string_view>

namespace query {

bool glob_match(std::string_view pattern, std::string_view name);

// Whether a token holds a wildcard and so is a pattern rather than a plain term.
inline bool has_wildcard(std::string_view token) { return token.find_first_of("*?") != token.npos; }

// Calls f with each maximal run of bytes between wildcards (none for "*?*"), in pattern order.
template <typename F>
void for_each_literal_run(std::string_view pattern, F&& f) {
  size_t start = 0;
  for (size_t i = 0; i <= pattern.size(); ++i) {
    if (i == pattern.size() || pattern[i] == '*' || pattern[i] == '?') {
      if (i > start) f(pattern.substr(start, i - start));
      start = i + 1;
    }
  }
}

}  // namespace query
