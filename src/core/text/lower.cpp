#include "core/text/lower.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstring>

#include "core/text/ascii.h"

namespace text {

bool is_ascii(std::string_view bytes) {
  // Eight bytes at a time: names are short, but paths and blobs are not.
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    if (word & 0x8080808080808080ULL) return false;
  }
  for (; i < bytes.size(); ++i)
    if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
  return true;
}

void append_lower(std::string_view utf8, std::string& out) {
  if (is_ascii(utf8)) {
    size_t start = out.size();
    out.append(utf8);
    for (size_t i = start; i < out.size(); ++i) out[i] = ascii_lower(out[i]);
    return;
  }
  const size_t start = out.size();
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  // "" is the root locale: no language-specific rules (Turkish dotless i and the like), so the
  // result is the same on every machine.
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(utf8.data(), int32_t(utf8.size())), sink,
                            nullptr, status);
  if (U_FAILURE(status)) {  // keep the text as it was rather than half-mapped
    out.resize(start);
    out.append(utf8);
  }
}

std::string lower(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  append_lower(utf8, out);
  return out;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(UChar32(c)); }

namespace {

// Length in bytes of the white space character that starts at i, or 0.
size_t white_space_at(std::string_view s, size_t i) {
  int32_t pos = int32_t(i);
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, int32_t(s.size()), c);
  return (c >= 0 && is_white_space(char32_t(c))) ? size_t(pos) - i : 0;
}

// Length in bytes of the white space character that ends just before end, or 0.
size_t white_space_before(std::string_view s, size_t end) {
  int32_t pos = int32_t(end);
  UChar32 c;
  U8_PREV(reinterpret_cast<const uint8_t*>(s.data()), 0, pos, c);
  return (c >= 0 && is_white_space(char32_t(c))) ? end - size_t(pos) : 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view utf8) {
  size_t begin = 0, end = utf8.size();
  while (begin < end) {
    size_t n = white_space_at(utf8, begin);
    if (n == 0) break;
    begin += n;
  }
  while (end > begin) {
    size_t n = white_space_before(utf8, end);
    if (n == 0) break;
    end -= n;
  }
  return utf8.substr(begin, end - begin);
}

}  // namespace text
