/*
 * Checks the JSON writer: how texts, integers, doubles, containers and optionals are encoded, how
 * Object writes members in call order, which keys the keyed writers use, and what an Answer holds.
 * Expected outputs are exact strings, so any change to separators, spacing or escapes shows up.
 * Doubles are mostly checked by reading the text back with strtod rather than against a fixed
 * spelling.
 */
#include "app/reply/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/reply/answer.h"
#include "app/reply/fields.h"

namespace reply {
namespace {

TEST(JsonTest, TextsAreEscapedMinimally) {
  const struct {
    std::string text;
    std::string want;
  } cases[] = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"/usr/é 写真", R"("/usr/é 写真")"},
      {"/a/caf\xe9.jpg \"", "\"/a/caf\uFFFD.jpg \\\"\""},  // spelled as the indexes spell it
  };
  for (const auto& c : cases) EXPECT_EQ(encode(c.text), c.want) << c.want;
}

// Long texts are tested eight bytes at a time: a byte that needs an escape, or one next to
// those in value, is written alike at every place of the word.
TEST(JsonTest, EveryByteOfALongTextIsEscapedAsAlone) {
  // The bytes sit on both sides of each escaped value: NUL, newline, 0x1f against space, the quote
  // against ! and #, the backslash against [ and ], plus DEL.
  const char bytes[] = {'\0', '\n', '\x1f', ' ', '!', '"', '#', '[', '\\', ']', '\x7f'};
  for (const char byte : bytes)
    for (size_t at = 0; at < 20; ++at) {
      std::string text(20, 'a');
      text[at] = byte;
      const std::string alone = encode(std::string(1, byte));
      // Trace for a quote at position 3: alone encodes as four characters, its inner \" is spliced
      // between aaa and the sixteen remaining a's, and the whole is wrapped in quotes.
      const std::string want = '"' + text.substr(0, at) + alone.substr(1, alone.size() - 2) + text.substr(at + 1) + '"';
      EXPECT_EQ(encode(text), want) << int(byte) << " at " << at;
    }
  // The two-byte é sequences shift the quote and the backslash to other places in the word, so
  // escapes are also found between UTF-8 bytes.
  EXPECT_EQ(encode(std::string("\xc3\xa9\"\xc3\xa9\xc3\xa9\xc3\xa9\\")),
            "\"\xc3\xa9\\\"\xc3\xa9\xc3\xa9\xc3\xa9\\\\\"");
}

TEST(JsonTest, IntegersAreExactOverTheirRange) {
  EXPECT_EQ(encode(0), "0");
  EXPECT_EQ(encode(int64_t{-1500}), "-1500");
  // The minimum int64 has no positive counterpart, so it is a case of its own.
  EXPECT_EQ(encode(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(encode(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(encode(uint32_t{4294967295u}), "4294967295");
  EXPECT_EQ(encode(uint128{0}), "0");
  // 2^64 + 5 exceeds uint64, so this checks that the 128-bit path writes the full value:
  // 18446744073709551616 + 5.
  EXPECT_EQ(encode((uint128{1} << 64) + 5), "18446744073709551621");
  EXPECT_EQ(encode(~uint128{0}), "340282366920938463463374607431768211455");
}

TEST(JsonTest, DoublesAreShortestRoundTripAndNullWhenNotFinite) {
  EXPECT_EQ(encode(0.1), "0.1");
  EXPECT_EQ(encode(1.5), "1.5");
  EXPECT_EQ(encode(2.0), "2");
  EXPECT_EQ(encode(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(encode(-std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(encode(std::nan("")), "null");
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, and 5e-324 is the smallest
  // subnormal; any spelling that reads back to the same double passes.
  for (double v : {1.0 / 3, 123456.789e-300, 9007199254740993.0, 1e21, -2.5e-7, 5e-324}) {
    const std::string text = encode(v);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
  }
}

TEST(JsonTest, ContainersAndOptionals) {
  EXPECT_EQ(encode(std::optional<uint64_t>{}), "null");
  EXPECT_EQ(encode(std::optional<uint64_t>{7}), "7");
  EXPECT_EQ(encode(std::vector<int>{}), "[]");
  EXPECT_EQ(encode(std::vector<std::string>{"a", "b"}), R"(["a","b"])");
  EXPECT_EQ(encode(std::pair<uint32_t, uint64_t>{3, 105}), "[3,105]");
  EXPECT_EQ(encode(std::tuple<std::string, std::string, std::string>{"/a", "", "disk read error"}),
            R"(["/a","","disk read error"])");
  EXPECT_EQ(encode(true), "true");
  EXPECT_EQ(encode(nullptr), "null");
}

TEST(JsonTest, ObjectsKeepCallOrderAndWriteEveryField) {
  std::string out;
  Object object(out);
  // Keys stay in call order, with z before a, and an empty optional still writes its key with
  // null.
  object.field("z", 1).field("a", std::optional<std::string>{}).field("list", std::vector<int>{1, 2});
  write_mtime_ms(object, -1500);
  object.close();
  EXPECT_EQ(out, R"({"z":1,"a":null,"list":[1,2],"mtime_ms":-1500})");
}

TEST(JsonTest, KeyedWriters) {
  auto written = [](auto write) {
    std::string out;
    Object object(out);
    write(object);
    object.close();
    return out;
  };
  EXPECT_EQ(written([](Object& o) { write_mtime_ms(o, 0); }), R"({"mtime_ms":0})");
  EXPECT_EQ(written([](Object& o) { write_safe_paths(o, {}); }), R"({"safe_paths":[]})");
  EXPECT_EQ(written([](Object& o) { write_safe_paths(o, {{"/a \"b\"", 0}}); }), R"({"safe_paths":[["/a \"b\"",0]]})");
  EXPECT_EQ(written([](Object& o) { write_method(o, "WALK"); }), R"({"method":"WALK"})");
  EXPECT_EQ(written([](Object& o) { write_elapsed_ms(o, (uint128{1} << 64) + 5); }),
            R"({"elapsed_ms":18446744073709551621})");
  EXPECT_EQ(written([](Object& o) { write_crumbs(o, {}); }), R"({"crumbs":[]})");
  EXPECT_EQ(written([](Object& o) { write_crumbs(o, {{5, "/"}, {101, "a\"\n"}}); }),
            R"({"crumbs":[{"frn":5,"name":"/"},{"frn":101,"name":"a\"\n"}]})");
  // A keyed writer after other members adds its separator.
  EXPECT_EQ(written([](Object& o) {
              o.field("vol", 1);
              write_method(o, "USN");
            }),
            R"({"vol":1,"method":"USN"})");
}

// Writable holds only for types that some append overload accepts, so the test can assert at
// compile time which types have a JSON form.
template <typename T>
concept Writable = requires(std::string& out, const T& value) { append(out, value); };

TEST(JsonTest, APathHasNoJsonFormButItsTextHas) {
  // A filesystem path must be turned into its string before it can be written.
  static_assert(!Writable<std::filesystem::path>);
  static_assert(Writable<std::string>);
  static_assert(Writable<std::vector<std::string>>);
  EXPECT_EQ(encode(std::filesystem::path("/a/b").string()), R"("/a/b")");
}

TEST(JsonTest, AnswerCarriesJsonOrMessage) {
  // The first member marks success; a failure carries its message as plain text rather than JSON.
  EXPECT_EQ(Answer::null(), (Answer{true, "null"}));
  EXPECT_EQ(Answer::of(std::vector<int>{1}), (Answer{true, "[1]"}));
  EXPECT_EQ(Answer::failure("volume not found"), (Answer{false, "volume not found"}));
}

}  // namespace
}  // namespace reply
