/*
 * Decodes one UTF-8 code point, forwards or backwards, with ICU over a window of at most four
 * bytes.
 */
#include "base/text/code_point.h"

#include <unicode/utf8.h>

namespace text {

CodePoint code_point_at(std::string_view s, size_t i) {
  const std::string_view window = s.substr(i, U8_MAX_LENGTH);
  int32_t length = 0;
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(window.data()), length, int32_t(window.size()), c);
  return {c, size_t(length)};
}

CodePoint code_point_before(std::string_view s, size_t end) {
  // For end 10 the window is bytes 6 to 9; pos starts at 4, and 4 minus where U8_PREV leaves it is
  // the length.
  const size_t start = end < U8_MAX_LENGTH ? 0 : end - U8_MAX_LENGTH;
  const std::string_view window = s.substr(start, end - start);
  int32_t pos = int32_t(window.size());
  UChar32 c;
  U8_PREV(reinterpret_cast<const uint8_t*>(window.data()), 0, pos, c);
  return {c, window.size() - size_t(pos)};
}

}  // namespace text
