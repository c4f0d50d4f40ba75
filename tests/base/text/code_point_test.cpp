#include "base/text/code_point.h"

#include <gtest/gtest.h>

#include <span>
#include <string_view>

namespace {

struct CodePointCase {
  std::string_view text;
  size_t offset;  // where the code point starts (at) or ends (before)
  int32_t value;  // negative: not UTF-8
  size_t length;
};

void expect_decodes(std::span<const CodePointCase> cases,
                    text::CodePoint (*decode)(std::string_view, size_t)) {
  for (const CodePointCase& c : cases) {
    const text::CodePoint cp = decode(c.text, c.offset);
    EXPECT_EQ(cp.value, c.value) << testing::PrintToString(c.text) << " offset " << c.offset;
    EXPECT_EQ(cp.length, c.length) << testing::PrintToString(c.text) << " offset " << c.offset;
  }
}

TEST(TextCodePoint, DecodesAtAnOffset) {
  const CodePointCase cases[] = {
      {"a", 0, 'a', 1},
      {"x\xE3\x80\x80y", 1, 0x3000, 3},
      {"x\xF0\x9F\x98\x80\x80", 1, 0x1F600, 4},  // the byte after the sequence is not read into it
      {"ab\xC3\xA4", 2, 0xE4, 2},
      {"ab\xC3\xA4", 3, -1, 1},                   // a lone continuation byte
      {"\xE3\x80", 0, -1, 2},                     // cut short by the end: one unit
      {"\xE2\x82x", 0, -1, 2},
      {"\xED\xA0\x80", 0, -1, 1},                 // a surrogate is not UTF-8
  };
  expect_decodes(cases, text::code_point_at);
}

TEST(TextCodePoint, DecodesBeforeAnOffset) {
  const CodePointCase cases[] = {
      {"a", 1, 'a', 1},
      {"x\xE3\x80\x80y", 4, 0x3000, 3},
      {"\x80\x80\x80\xF0\x9F\x98\x80", 7, 0x1F600, 4},  // the bytes before the lead are not read
      {"ab\xC3\xA4", 4, 0xE4, 2},
      {"\xF0\x9F\x98\x80\x80", 5, -1, 1},               // one continuation byte too many
      {"\x80\x80\x80\x80\x80", 5, -1, 1},
      {"x\xE3\x80", 3, -1, 2},                          // a truncated sequence is one unit
  };
  expect_decodes(cases, text::code_point_before);
}

}  // namespace
