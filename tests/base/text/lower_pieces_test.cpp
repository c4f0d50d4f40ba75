#include "base/text/lower_pieces.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "base/text/lower.h"

namespace {

// Lowers text in pieces of every length from the smallest up to one past the whole text, so
// that a piece edge falls at every byte position, onto output that already holds text.
void expect_every_piece_length_gives(const std::string& text, const std::string& expected) {
  for (size_t piece = 1; piece <= text.size() + 1; ++piece) {
    std::string out = "kept/";
    text::append_lower_in_pieces(text, piece, out);
    EXPECT_EQ(out, "kept/" + expected) << testing::PrintToString(text) << " in pieces of " << piece;
  }
}

struct PiecesCase {
  std::string input;
  std::string expected;
};

TEST(TextLowerPieces, EdgesAnywhereGiveTheOneCallResult) {
  const PiecesCase cases[] = {
      {"\u0391\u03A3 \u0392\u03A3", "\u03B1\u03C2 \u03B2\u03C2"},          // ΑΣ ΒΣ: both final
      {"\u0391\u03A3\u0392", "\u03B1\u03C3\u03B2"},                        // ΑΣΒ: a letter follows
      {"\u0391\u03A3'\u0392", "\u03B1\u03C3'\u03B2"},                      // the apostrophe is looked past
      {"\u0391\u03A3'' \u0392", "\u03B1\u03C2'' \u03B2"},                  // ... up to the space
      {"\u0391\u0301\u0301\u0301\u03A3\u0301\u0301\u0301",                 // combining marks on both sides
       "\u03B1\u0301\u0301\u0301\u03C2\u0301\u0301\u0301"},
      {"\u03A3\u0301\u0301\u0391", "\u03C3\u0301\u0301\u03B1"},           // first letter of a word
      {"\u03A3\u03A3\u03A3\u03A3\u03A3", "\u03C3\u03C3\u03C3\u03C3\u03C2"},  // only the last is final
      {"\u0391\u03A3\u02B0", "\u03B1\u03C2\u02B0"},                       // a cased modifier letter is looked past
      {"\u0391" "1\u03A3", "\u03B1" "1\u03C3"},                           // a digit before: not final
      {"\u0391\u03A3\xFF\u0392", "\u03B1\u03C2\xFF\u03B2"},               // a byte that is not UTF-8 ends the look
      {"\u0391\xFF\u03A3", "\u03B1\xFF\u03C3"},
      {"\u00C4\uFF21\U00010400Z", "\u00E4\uFF41\U00010428z"},          // two-, three- and four-byte capitals
      {"\u0130\U0001F600", "i\u0307\U0001F600"},                       // one to two; no case
      {"\xE2\x82" "A\xC3", "\xE2\x82" "a\xC3"},                           // truncated sequences pass through
      {"\x80\x80\x80\x80\x80\u00C4\x80", "\x80\x80\x80\x80\x80\u00E4\x80"},  // runs of continuation bytes
  };
  for (const PiecesCase& c : cases) {
    EXPECT_EQ(text::lower(c.input), c.expected) << testing::PrintToString(c.input);
    expect_every_piece_length_gives(c.input, c.expected);
  }
}

TEST(TextLowerPieces, RandomTextsOfTrickyFragmentsMatchTheOneCallResult) {
  const std::string_view fragments[] = {
      "\u03A3", "\u0391", "a", "Q", "'", "\u0301", "\u02B0", " ", "1", "\xFF",
      "\x80", "\xC3", "\xE2\x82", "\u00C4", "\u0130", "\uFF21", "\U00010400", "\u3000"};
  std::mt19937 random(20261215);  // fixed seed: the same texts on every run
  for (int round = 0; round < 400; ++round) {
    std::string input;
    for (size_t n = random() % 12; n > 0; --n) input += fragments[random() % std::size(fragments)];
    expect_every_piece_length_gives(input, text::lower(input));
  }
}

}  // namespace
