#include "core/query/glob.h"

namespace query {

// Greedy matching with one backtrack point: on a mismatch, the latest "*" takes one more byte.
// Remembering only the latest "*" is enough, because whatever an earlier "*" could absorb the
// later one can too. Linear in the name for a pattern with one "*", at most
// |pattern| x |name| steps in general.
bool glob_match(std::string_view pattern, std::string_view name) {
  constexpr size_t kNone = std::string_view::npos;
  size_t p = 0, n = 0;
  size_t star_p = kNone, star_n = 0;  // pattern position after the latest "*" and where it began
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star_p = ++p;
      star_n = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (star_p != kNone) {
      p = star_p;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace query
