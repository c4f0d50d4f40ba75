#include <gtest/gtest.h>

#include "core/text/siphash.h"

namespace {

TEST(TextSipHash, KnownVectors) {
  EXPECT_EQ(text::hex16(text::siphash13("")), "d1fba762150c532c");
  EXPECT_EQ(text::hex16(text::siphash13("abc")), "c03bc3a0042630f2");
  // The cache-file name of the root "/" hashes the text followed by one 0xFF byte.
  EXPECT_EQ(text::hex16(text::siphash13("/\xFF")), "cf1d3eb93fcb5a7a");
}

// Messages of many whole words, where the bulk loop runs: bytes 0..63, and 1000 bytes i*7+3.
TEST(TextSipHash, KnownVectorsOfManyWords) {
  std::string counting, pattern;
  for (int i = 0; i < 64; ++i) counting.push_back(char(i));
  for (int i = 0; i < 1000; ++i) pattern.push_back(char(i * 7 + 3));
  EXPECT_EQ(text::hex16(text::siphash13(counting)), "75e05fd5bbc870c6");
  EXPECT_EQ(text::hex16(text::siphash13(pattern)), "92a845f3e25c1469");
}

TEST(TextSipHash, PiecesOfAnySizeGiveTheSameValue) {
  std::string data;
  for (int i = 0; i < 1000; ++i) data.push_back(char(i * 7 + 3));
  const uint64_t whole = text::siphash13(data);
  for (size_t piece : {1u, 3u, 7u, 8u, 9u, 64u, 999u}) {
    text::SipHasher13 h;
    for (size_t i = 0; i < data.size(); i += piece) h.write(std::string_view(data).substr(i, piece));
    EXPECT_EQ(h.finish(), whole) << "piece " << piece;
  }
}

TEST(TextHex, ZeroPadded) {
  EXPECT_EQ(text::hex16(0), "0000000000000000");
  EXPECT_EQ(text::hex16(0xabcULL), "0000000000000abc");
}

TEST(TextFnv, KnownVectors) {
  EXPECT_EQ(text::fnv1a64(""), 14695981039346656037ULL);
  EXPECT_EQ(text::fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(text::fnv1a64("foobar"), 0x85944171f73967e8ULL);
}

}  // namespace
