/*
 * Checks that encode_handover and decode_handover agree on the wire format. The format, as the
 * tests build it by hand, is a 32-bit count followed by a 32-bit length and the bytes of each
 * text. decode feeds a string to the decoder through a reader that hands out exact byte runs. The
 * tests cover round trips, the encoder refusing what the reader would refuse, and malformed or
 * truncated input.
 */
#include "shell/single_instance/wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "shell/single_instance/single_instance.h"

namespace {

using single_instance::Handover;

std::optional<Handover> decode(const std::string& bytes) {
  size_t at = 0;
  return single_instance::decode_handover([&](char* out, size_t size) {
    // at never passes bytes.size(), so the subtraction cannot wrap; a short read returns false,
    // which is how truncated input reaches the decoder.
    if (bytes.size() - at < size) return false;
    std::memcpy(out, bytes.data() + at, size);
    at += size;
    return true;
  });
}

// Low byte first: u32(3) is the bytes 03 00 00 00.
std::string u32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

TEST(Wire, RoundTrip) {
  const Handover cases[] = {
      {{"/usr/bin/seekwell", "--hidden", std::string("a\0b", 3), "\xC3\xA9t\xC3\xA9", ""}, "/home/u/my dir"},
      {{}, ""},
  };
  for (const Handover& h : cases) {
    const auto bytes = single_instance::encode_handover(h);
    ASSERT_TRUE(bytes);
    const auto back = decode(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->args, h.args);
    EXPECT_EQ(back->cwd, h.cwd);
  }
}

TEST(Wire, EncodeRefusesWhatTheReaderWouldRefuse) {
  using single_instance::kMaxText;
  // kMaxTexts arguments are refused while one fewer is accepted, so the limit is reached one
  // argument early.
  EXPECT_FALSE(single_instance::encode_handover({std::vector<std::string>(single_instance::kMaxTexts), ""}));
  EXPECT_TRUE(
      single_instance::encode_handover({std::vector<std::string>(single_instance::kMaxTexts - 1), ""}));
  EXPECT_FALSE(single_instance::encode_handover({{std::string(kMaxText + 1, 'a')}, ""}));
  EXPECT_FALSE(single_instance::encode_handover({{}, std::string(kMaxText + 1, 'a')}));
  // Each text is within kMaxText, but together they exceed the message limit.
  EXPECT_FALSE(
      single_instance::encode_handover({std::vector<std::string>(16, std::string(kMaxText, 'a')), "x"}));
}

TEST(Wire, DecodeRefusesMalformedMessages) {
  const std::string one_text = u32(1) + u32(3) + "abc";
  ASSERT_TRUE(decode(one_text));
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"count cut short", u32(1).substr(0, 2)},
      {"no texts", u32(0)},
      {"too many texts", u32(single_instance::kMaxTexts + 1)},
      {"text too long", u32(1) + u32(single_instance::kMaxText + 1)},
      {"huge length", u32(1) + u32(0xffffffff)},
      {"text cut short", u32(1) + u32(3) + "ab"},
      {"missing text", u32(2) + u32(3) + "abc"},
      {"message too long", u32(17) +
                               [] {
                                 // Seventeen texts of kMaxText bytes each are each allowed alone
                                 // but too long as one message.
                                 std::string s;
                                 for (int i = 0; i < 17; ++i)
                                   s += u32(single_instance::kMaxText) +
                                        std::string(single_instance::kMaxText, 'a');
                                 return s;
                               }()},
  };
  for (const auto& [name, bytes] : cases) EXPECT_FALSE(decode(bytes)) << name;
}

}  // namespace
