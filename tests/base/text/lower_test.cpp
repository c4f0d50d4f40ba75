#include "base/text/lower.h"

#include "base/text/ascii.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace {

struct LowerCase {
  const char* input;
  const char* expected;
};

TEST(TextLower, FullUnicodeMapping) {
  const LowerCase cases[] = {
      {"", ""},
      {"README.md", "readme.md"},
      {"already lower", "already lower"},
      {"\xC3\x84pfel", "\xC3\xA4pfel"},                        // Äpfel
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ → οδος, final sigma
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},                // ΣΑ → σα, sigma not final
      {"\xC4\xB0", "i\xCC\x87"},                               // İ → i + combining dot (one to two)
      {"I", "i"},                                              // root locale: no Turkish rule
      {"\xEF\xBC\xA1", "\xEF\xBD\x81"},                        // fullwidth Ａ → ａ
      {"Mixed \xC3\x89t\xC3\xA9 ABC", "mixed \xC3\xA9t\xC3\xA9 abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::lower(c.input), c.expected) << c.input;
}

TEST(TextLower, AppendKeepsExistingText) {
  std::string out = "prefix/";
  text::append_lower("\xC3\x84" "B", out);
  EXPECT_EQ(out, "prefix/\xC3\xA4" "b");
}

// Every byte value at every place of texts that end within, at and past an 8-byte word: the
// quick test must say what lower-casing says.
TEST(TextLower, AsciiLowerTellsTextsThatAreTheirOwnLowerCase) {
  for (size_t len = 1; len <= 17; ++len)
    for (size_t at = 0; at < len; ++at)
      for (int byte = 1; byte < 256; ++byte) {
        std::string s(len, 'm');
        s[at] = char(byte);
        const bool own_lower = text::is_ascii(s) && text::lower(s) == s;
        ASSERT_EQ(text::is_ascii_lower(s), own_lower) << "byte " << byte << " at " << at << " of " << len;
      }
  EXPECT_TRUE(text::is_ascii_lower(""));
}

TEST(TextWhiteSpace, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(text::trim_white_space("  \t/Users/a \n"), "/Users/a");
  EXPECT_EQ(text::trim_white_space("\xE2\x80\x83x\xC2\xA0"), "x");     // em space, no-break space
  EXPECT_EQ(text::trim_white_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // zero-width space is not White_Space
  EXPECT_EQ(text::trim_white_space(" \xE3\x80\x80 "), "");              // ideographic space
  EXPECT_EQ(text::trim_white_space("a b"), "a b");
  EXPECT_TRUE(text::is_white_space(U'\u2028'));
  EXPECT_FALSE(text::is_white_space(U'_'));
}

TEST(TextWhiteSpace, BytesThatAreNotUtf8AreNotWhite) {
  EXPECT_EQ(text::trim_white_space("\x80\xC2\xA0"), "\x80");   // the no-break space goes, the stray byte stays
  EXPECT_EQ(text::trim_white_space("\xC2\xA0\xFF"), "\xFF");
  EXPECT_EQ(text::trim_white_space("\xA0x\xA0"), "\xA0x\xA0");  // a no-break space without its lead byte
  EXPECT_EQ(text::trim_white_space("\xE3\x80x\xE3\x80"), "\xE3\x80x\xE3\x80");  // cut-short U+3000
}

TEST(TextWhiteSpace, LengthOfTheWhiteSpaceCharacterAtAnOffset) {
  const std::pair<std::string_view, size_t> cases[] = {
      {" ", 1}, {"\t", 1}, {"\xC2\x85", 2}, {"\xE3\x80\x80", 3}, {"\xE2\x80\xA8x", 3},
      {"x ", 0}, {"\xE3\x80", 0}, {"\xE2\x80\x8B", 0}, {"\xA0", 0}, {"\xFF ", 0}};
  for (const auto& [line, length] : cases)
    EXPECT_EQ(text::white_space_at(line, 0), length) << testing::PrintToString(line);
}

}  // namespace
