/*
 * Measures nesting in one pass, counting brackets outside strings and stopping at the first one
 * past the limit, so no document is built.
 */
#include "shell/json_depth.h"

namespace shell {

bool nests_deeper_than(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;  // the escaped character cannot end the string
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A stray closer at depth zero is skipped, so the count never wraps.
      --depth;
    }
  }
  return false;
}

}  // namespace shell
