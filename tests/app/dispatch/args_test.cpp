/*
 * Tests the argument reader that `route` puts in front of a command body. Each case builds a
 * handler from the given specs and a body that echoes its values as one JSON array, runs it on the
 * test thread for the command "cmd" against a JSON or raw-byte payload, and compares "ok <json>"
 * or "fail <text>" with the expected text. `body_runs_` counts how often the body ran, so a test
 * can show that a failing argument stops the request before the body. Expected errors are built
 * with the reader's own message helpers.
 */
#include "app/state/state_for_tests.h"
#include "app/dispatch/args.h"

#include <gtest/gtest.h>

#include <memory>

#include <string>
#include <tuple>

#include "app/dispatch/command.h"
#include "app/reply/json.h"
#include "app/state/recording_sink.h"

namespace dispatch {
namespace {

using namespace args;
using nlohmann::json;

const std::string kU32 = "an unsigned 32-bit integer";
const std::string kU64 = "an unsigned 64-bit integer";

class DispatchArgsTest : public ::testing::Test {
 protected:
  // Runs a route of `specs` for the command "cmd": "ok <the values as JSON>", or "fail <text>".
  template <typename... Specs>
  std::string run(const request::Payload& payload, Specs... specs) {
    // The body receives the values in spec order and packs them into a tuple, so `Answer::of`
    // writes a JSON array: req<U64>("a"), req<Text>("b") on {"a":1,"b":"x"} gives [1,"x"].
    const Handler handler = route(
        [this](const Context&, const auto&... values) {
          // Only runs in which every spec was read reach this line.
          ++body_runs_;
          return reply::Answer::of(std::tuple(values...));
        },
        specs...);
    // The handler runs on the calling thread. On success `answer.text` holds the JSON of the
    // values; on failure it holds the error message.
    const reply::Answer answer = handler(Context{app_, runtime_, "cmd"}, payload);
    return (answer.ok ? "ok " : "fail ") + answer.text;
  }
  template <typename... Specs>
  std::string run(const char* json_text, Specs... specs) {
    // The text is parsed first, and json::parse throws on malformed input, so every case string
    // must be valid JSON.
    return run(request::Payload(json::parse(json_text)), specs...);
  }

  // Builds the whole failure line expected for `key` on the command "cmd".
  static std::string invalid(const std::string& key, const std::string& description) {
    return "fail " + invalid_arg_message("cmd", key, description);
  }

  // `owned_state_` is declared before `state_`, and both come before `app_`, because members are
  // built in declaration order and each one uses those above it.
  std::unique_ptr<state::AppState> owned_state_ = state::AppStateForTests::make();
  state::AppState& state_ = *owned_state_;
  testing_support::RecordingSink events_;
  state::App app_{state_, events_};
  Runtime runtime_{1};
  int body_runs_ = 0;
};

// `args` is the JSON text of the payload; `expected` is the whole output of run().
struct Case {
  const char* args;
  std::string expected;
};

// The reader goes by the kind of number the parser produced. 1e2 and 18446744073709551616 (2^64,
// too big for u64) come in as floating point and fail as a type, while -1 is an integer and fails
// as a value. A non-object payload such as [1] reports the key as missing.
TEST_F(DispatchArgsTest, UnsignedIntegersAreWholeNonNegativeNumbersInRange) {
  const Case cases[] = {
      {R"({"n":0})", "ok [0]"},
      {R"({"n":18446744073709551615})", "ok [18446744073709551615]"},
      {R"({"n":-0})", "ok [0]"},
      {R"({"n":10.0})", invalid("n", "invalid type: floating point `10.0`, expected " + kU64)},
      {R"({"n":1.0})", invalid("n", "invalid type: floating point `1.0`, expected " + kU64)},
      {R"({"n":1e2})", invalid("n", "invalid type: floating point `100.0`, expected " + kU64)},
      {R"({"n":18446744073709551616})",
       invalid("n", "invalid type: floating point `1.8446744073709552e+19`, expected " + kU64)},
      {R"({"n":-1})", invalid("n", "invalid value: integer `-1`, expected " + kU64)},
      {R"({"n":"5"})", invalid("n", "invalid type: string \"5\", expected " + kU64)},
      {R"({"n":true})", invalid("n", "invalid type: boolean `true`, expected " + kU64)},
      {R"({"n":[1]})", invalid("n", "invalid type: an array, expected " + kU64)},
      {R"({"n":null})", invalid("n", "invalid type: null, expected " + kU64)},
      {R"({})", "fail " + missing_key_message("cmd", "n")},
      {R"([1])", "fail " + missing_key_message("cmd", "n")},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.args, req<U64>("n")), c.expected) << c.args;

  // U32 checks the range only after the type: 4294967296 is a whole number, so it fails as an
  // invalid value, while 7.5 fails as an invalid type.
  const Case u32[] = {
      {R"({"n":4294967295})", "ok [4294967295]"},
      {R"({"n":4294967296})", invalid("n", "invalid value: integer `4294967296`, expected " + kU32)},
      {R"({"n":-1})", invalid("n", "invalid value: integer `-1`, expected " + kU32)},
      {R"({"n":7.5})", invalid("n", "invalid type: floating point `7.5`, expected " + kU32)},
  };
  for (const Case& c : u32) EXPECT_EQ(run(c.args, req<U32>("n")), c.expected) << c.args;
}

// Char counts code points, not bytes or grapheme clusters. "é" is two UTF-8 bytes but one code
// point, and the escaped surrogate pair decodes to one four-byte code point. "e" followed by a
// combining accent is two code points, so it fails.
TEST_F(DispatchArgsTest, CharIsExactlyOneCodePoint) {
  const std::string expected = "a single character";
  const Case cases[] = {
      {R"({"c":"D"})", "ok [\"D\"]"},
      {R"({"c":"é"})", "ok [\"é\"]"},
      {R"({"c":"\ud83d\ude42"})", "ok [\"\xF0\x9F\x99\x82\"]"},
      {R"({"c":""})", invalid("c", "invalid value: string \"\", expected " + expected)},
      {R"({"c":"DE"})", invalid("c", "invalid value: string \"DE\", expected " + expected)},
      {R"({"c":"e\u0301"})", invalid("c", "invalid value: string \"e\xCC\x81\", expected " + expected)},
      {R"({"c":68})", invalid("c", "invalid type: integer `68`, expected " + expected)},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.args, req<Char>("c")), c.expected) << c.args;
  // A text argument takes strings of any length, one character included.
  EXPECT_EQ(run(R"({"t":"a"})", req<Text>("t")), "ok [\"a\"]");
  // An empty string is accepted as text, though it fails as a Char.
  EXPECT_EQ(run(R"({"t":""})", req<Text>("t")), "ok [\"\"]");
}

// Only a missing key or null counts as absent. A present value of the wrong type still fails and
// is not turned into null.
TEST_F(DispatchArgsTest, OptionalIsAbsentWhenMissingOrNull) {
  const Case cases[] = {
      {R"({})", "ok [null]"},
      {R"({"b":null})", "ok [null]"},
      {R"({"b":false})", "ok [false]"},
      {R"({"b":"true"})", invalid("b", "invalid type: string \"true\", expected a boolean")},
      {R"({"b":1})", invalid("b", "invalid type: integer `1`, expected a boolean")},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.args, opt<Bool>("b")), c.expected) << c.args;
}

// An element error adds the zero-based index of the first bad element, so the -1 at index 2 in
// [1,"x",-1] is never reported. A value that is not an array names the list type and has no index.
TEST_F(DispatchArgsTest, ListsFailAtTheirFirstBadElement) {
  const std::string u32_list = "a list of unsigned 32-bit integers";
  const Case cases[] = {
      {R"({"l":[]})", "ok [[]]"},
      {R"({"l":[1,4294967295]})", "ok [[1,4294967295]]"},
      {R"({"l":[1,"x",-1]})", invalid("l", "invalid type: string \"x\", expected " + kU32 + " at index 1")},
      {R"({"l":[1,-1]})", invalid("l", "invalid value: integer `-1`, expected " + kU32 + " at index 1")},
      {R"({"l":[1.0]})", invalid("l", "invalid type: floating point `1.0`, expected " + kU32 + " at index 0")},
      {R"({"l":3})", invalid("l", "invalid type: integer `3`, expected " + u32_list)},
      {R"({"l":null})", "ok [null]"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.args, opt<U32List>("l")), c.expected) << c.args;
  // A null inside a list is an element error. It is not taken as an absent element.
  EXPECT_EQ(run(R"({"l":["a",null]})", req<TextList>("l")),
            invalid("l", "invalid type: null, expected a string at index 1"));
  EXPECT_EQ(run(R"({"l":["a","b"]})", req<TextList>("l")), R"(ok [["a","b"]])");
}

// A NUL byte would cut the path short where it reaches the system; a relative path would be
// taken against the program's working folder. Neither reaches a body.
TEST_F(DispatchArgsTest, PathsAreAbsoluteWithoutANulByte) {
  const std::string nul = "the path holds a NUL byte";
  const Case paths[] = {
      {R"({"p":"/tmp/x y"})", R"(ok ["/tmp/x y"])"},
      {R"({"p":"/"})", R"(ok ["/"])"},
      {R"({"p":"/tmp/\u0000x"})", invalid("p", nul)},
      {R"({"p":"a"})", invalid("p", "\"a\" is not an absolute path")},
      {R"({"p":"../../etc"})", invalid("p", "\"../../etc\" is not an absolute path")},
      {R"({"p":" /tmp"})", invalid("p", "\" /tmp\" is not an absolute path")},
      {R"({"p":""})", invalid("p", "\"\" is not an absolute path")},
      // A path too deep to be built whole is shown cut: it names no file and nothing acts on it.
      {R"({"p":"\u2026/d2/x.txt"})",
       invalid("p", "\"\u2026/d2/x.txt\" is cut short: it lies too deep to be named whole, so nothing can act on it")},
      {R"({"p":7})", invalid("p", "invalid type: integer `7`, expected a string")},
  };
  for (const Case& c : paths) EXPECT_EQ(run(c.args, req<Path>("p")), c.expected) << c.args;

  const Case lists[] = {
      {R"({"l":["/a","/b"]})", R"(ok [["/a","/b"]])"},
      {R"({"l":["/a","b"]})", invalid("l", "\"b\" is not an absolute path at index 1")},
      {R"({"l":["/a\u0000"]})", invalid("l", nul + " at index 0")},
  };
  for (const Case& c : lists) EXPECT_EQ(run(c.args, req<PathList>("l")), c.expected) << c.args;

  // Path texts (excludes, typed paths to look up) may be padded or relative; a NUL still fails.
  const Case texts[] = {
      {R"({"t":" Docs/ "})", R"(ok [" Docs/ "])"},
      {R"({"t":"/x\u0000"})", invalid("t", nul)},
  };
  for (const Case& c : texts) EXPECT_EQ(run(c.args, req<PathText>("t")), c.expected) << c.args;
  // Four cases succeed (two paths, one path list, one path text), so none of the failing cases ran
  // the body.
  EXPECT_EQ(body_runs_, 4);
}

TEST_F(DispatchArgsTest, ReadsInRowOrderAndIgnoresOtherKeys) {
  // "other" and "A" are ignored; keys match case-sensitively, so "A" does not satisfy "a".
  EXPECT_EQ(run(R"({"a":1,"b":"x","other":[],"A":true})", req<U64>("a"), req<Text>("b")), R"(ok [1,"x"])");
  EXPECT_EQ(body_runs_, 1);
  // The first failing argument in row order ends the request, and the body does not run.
  EXPECT_EQ(run(R"({"b":5})", req<U64>("a"), req<Text>("b")), "fail " + missing_key_message("cmd", "a"));
  EXPECT_EQ(run(R"({"a":-1,"b":5})", req<U64>("a"), req<Text>("b")),
            invalid("a", "invalid value: integer `-1`, expected " + kU64));
  // A present, valid optional is read, and the next argument's error is still reported.
  EXPECT_EQ(run(R"({"a":1,"b":5})", opt<U64>("a"), req<Text>("b")),
            invalid("b", "invalid type: integer `5`, expected a string"));
  EXPECT_EQ(body_runs_, 1);
}

TEST_F(DispatchArgsTest, RawBytesFailAtTheFirstArgument) {
  const request::Payload bytes = request::RawBytes{"\x01\x02"};
  EXPECT_EQ(run(bytes, req<Text>("t")), "fail " + raw_bytes_message("cmd"));
  EXPECT_EQ(run(bytes, opt<Bool>("b"), req<Text>("t")), "fail " + raw_bytes_message("cmd"));
  // With no specs the payload is never inspected, so raw bytes pass and the body runs; this is the
  // one counted run.
  EXPECT_EQ(run(bytes), "ok []");  // no arguments: the payload is never looked at
  EXPECT_EQ(body_runs_, 1);
}

// The only place that pins the exact wording. The other tests compare through these helpers, so a
// change in wording is caught here alone.
TEST_F(DispatchArgsTest, ErrorTextsNameKeyAndCommand) {
  EXPECT_EQ(missing_key_message("search", "query"), "missing required key query for command search");
  EXPECT_EQ(invalid_arg_message("forget_volume", "vol", "why"), "invalid args `vol` for command `forget_volume`: why");
  EXPECT_EQ(raw_bytes_message("search"), "command search expected a JSON payload, got raw bytes");
}

}  // namespace
}  // namespace dispatch
