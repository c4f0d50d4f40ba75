#include "base/text/lower.h"

#include <unicode/uchar.h>

#include <cstring>

#include "base/text/ascii.h"
#include "base/text/code_point.h"
#include "base/text/lower_pieces.h"

namespace text {

bool is_ascii_lower(std::string_view bytes) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHighBits = kOnes * 0x80;
  // Eight bytes at a time; a byte below 0x80 plus either constant stays below 0x100, so no carry
  // crosses bytes: its high bit is set once at least 'A', and once past 'Z'.
  auto lower_word = [](uint64_t word) {
    const uint64_t from_a = word + kOnes * (0x80 - 'A'), past_z = word + kOnes * (0x80 - 'Z' - 1);
    return (word & kHighBits) == 0 && (from_a & ~past_z & kHighBits) == 0;
  };
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    if (!lower_word(word)) return false;
  }
  if (i == bytes.size()) return true;
  uint64_t rest = 0;  // zero bytes pass
  std::memcpy(&rest, bytes.data() + i, bytes.size() - i);
  return lower_word(rest);
}

namespace {

// Longer non-ASCII texts go to ICU in pieces of this many bytes: far below ICU's 32-bit
// lengths, so that the rare piece that is copied (lower_pieces.h) stays small.
constexpr size_t kIcuPieceBytes = size_t(16) << 20;

}  // namespace

void append_lower(std::string_view utf8, std::string& out) {
  if (is_ascii(utf8)) {
    size_t start = out.size();
    out.append(utf8);
    for (size_t i = start; i < out.size(); ++i) out[i] = ascii_lower(out[i]);
    return;
  }
  append_lower_in_pieces(utf8, kIcuPieceBytes, out);
}

std::string lower(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  append_lower(utf8, out);
  return out;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(UChar32(c)); }

size_t white_space_at(std::string_view s, size_t i) {
  const CodePoint cp = code_point_at(s, i);
  return (cp.value >= 0 && is_white_space(char32_t(cp.value))) ? cp.length : 0;
}

namespace {

// Length in bytes of the White_Space character that ends just before s[end], or 0.
size_t white_space_before(std::string_view s, size_t end) {
  const CodePoint cp = code_point_before(s, end);
  return (cp.value >= 0 && is_white_space(char32_t(cp.value))) ? cp.length : 0;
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
