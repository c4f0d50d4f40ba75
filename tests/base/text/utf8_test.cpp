#include "base/text/utf8.h"

#include <gtest/gtest.h>

namespace {

#define FFFD "\xEF\xBF\xBD"

struct LossyCase {
  std::string input;
  std::string expected;
};

TEST(TextUtf8, LossyReplacesEachMaximalIllFormedSubsequence) {
  const LossyCase cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF" "b", "a" FFFD "b"},
      {"\xC3", FFFD},                              // truncated two-byte sequence
      {"\xE2\x82", FFFD},                          // truncated three-byte sequence is one unit
      {"\xE2\x82" "x", FFFD "x"},
      {"\xC0\xAF", FFFD FFFD},                     // overlong lead is not a valid lead
      {"\xED\xA0\x80", FFFD FFFD FFFD},            // surrogate: the second byte is out of range
      {"\xF4\x90\x80\x80", FFFD FFFD FFFD FFFD},   // above U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},    // emoji stays
      {"\xF0\x9F\x98", FFFD},
      {"\x80\x80", FFFD FFFD},                     // lone continuation bytes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::from_utf8_lossy(c.input), c.expected) << c.input;
    EXPECT_TRUE(text::is_valid_utf8(text::from_utf8_lossy(c.input)));
    EXPECT_EQ(text::is_valid_utf8(c.input), c.input == c.expected) << c.input;
  }
}

}  // namespace
