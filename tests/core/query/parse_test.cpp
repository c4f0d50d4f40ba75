/*
 * Tests parse by comparing whole Specs for tables of queries, with the clock fixed so that age
 * tokens give exact bounds. Separate tables cover parse_size, parse_age_ms, parse_date_ms and
 * days_from_civil. PrintTo lets gtest show a differing Spec member by member.
 */
#include "core/query/parse.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/query/parse_size.h"
#include "core/query/parse_time.h"

// Expected Specs name only the members a case sets; GCC 12 warns about the others, which keep
// their defaults exactly as intended.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace query {

// Readable failure messages for Spec comparisons.
void PrintTo(const Spec& s, std::ostream* os) {
  // Empty lists are left out, so a message shows only the members a case set.
  auto list = [&](const char* name, const std::vector<std::string>& v) {
    if (v.empty()) return;
    *os << name << "[";
    for (const auto& x : v) *os << "\"" << x << "\" ";
    *os << "] ";
  };
  if (s.size_min) *os << "size_min=" << *s.size_min << " ";
  if (s.size_max) *os << "size_max=" << *s.size_max << " ";
  if (s.mtime_min) *os << "mtime_min=" << *s.mtime_min << " ";
  if (s.mtime_max) *os << "mtime_max=" << *s.mtime_max << " ";
  list("terms", s.terms);
  list("globs", s.globs);
  list("path", s.path_terms);
  list("not", s.not_terms);
  list("exts", s.exts);
  for (const auto& g : s.or_groups) list("or", g);
  *os << "kind=" << int(s.kind);
}

namespace {

// Milliseconds, like every time in a Spec. fixed_now hands this value to parse in place of the
// wall clock.
constexpr int64_t kNow = 1'700'000'000'000;
int64_t fixed_now() { return kNow; }

// 24 × 60 × 60 × 1000 milliseconds.
constexpr int64_t kDay = 86'400'000;
constexpr int64_t kJan5 = 1'704'412'800'000;  // 2024-01-05 00:00 UTC
// The last day whose midnight fits in signed 64-bit milliseconds: 292278994-08-17.
constexpr int64_t kLastDay = 106'751'991'167 * kDay;

struct ParseCase {
  const char* query;
  Spec expected;
};

TEST(QueryParse, Rules) {
  // A "<" age gives a lower bound, and a ">" age gives an upper one. For example, "<3d" is kNow −
  // 3 × 86,400,000 = kNow − 259,200,000. Size units are binary (10mb = 10 × 1,048,576), and a
  // later valid bound replaces an earlier one. Tokens that fail to parse are dropped. A comma
  // makes an or-group unless only one piece survives, and an unknown type value stays a term.
  const ParseCase cases[] = {
      {"Report.PDF", {.terms = {"report.pdf"}}},
      {"EXT:PDF", {.exts = {"pdf"}}},
      {"ext:.jpg,,..png", {.exts = {"jpg", "png"}}},
      {"ext: ext:,.", {}},
      {"! not: path:", {}},
      {"!!", {.not_terms = {"!"}}},
      {"not:tmp !cache", {.not_terms = {"tmp", "cache"}}},
      {"ext:jpg,png", {.exts = {"jpg", "png"}}},
      {"path:A,b*", {.path_terms = {"a,b*"}}},
      {"!path:x", {.not_terms = {"path:x"}}},
      {"size:>10mb size:<1gb", {.size_min = 10'485'760, .size_max = 1'073'741'824}},
      {"size:>10mb size:>abc", {}},
      {"size:10mb size:=5 size:", {}},
      {"size:<1gb size:<", {}},
      {"size:>-5", {.size_min = 0}},
      {"size:>inf", {.size_min = UINT64_MAX}},
      {"size:>1kb size:>2kb", {.size_min = 2048}},
      {"modified:<3d", {.mtime_min = kNow - 259'200'000}},
      {"modified:>1y", {.mtime_max = kNow - 31'536'000'000}},
      {"mtime:=1w modified:2d", {.mtime_min = kNow - 2 * kDay}},
      {"mtime:2024-01-05", {.mtime_min = kJan5, .mtime_max = kJan5 + kDay}},
      {"mtime:=2024-1-5", {.mtime_min = kJan5, .mtime_max = kJan5 + kDay}},
      {"modified:>2024-01-05", {.mtime_min = kJan5}},
      {"modified:<2024-01-05", {.mtime_max = kJan5}},
      {"mtime:2024-01-05 modified:3 modified:2024-13-01 modified:2024-01-05- modified:< mtime:",
       {.mtime_min = kJan5, .mtime_max = kJan5 + kDay}},
      {"mtime:<1d modified:<2024-01-05", {.mtime_min = kNow - kDay, .mtime_max = kJan5}},
      // Values beyond the millisecond range are dropped like any value that does not parse.
      {"mtime:2024-01-05 mtime:<106751991168d mtime:<292471209y", {.mtime_min = kJan5, .mtime_max = kJan5 + kDay}},
      {"mtime:2024-01-05 mtime:292278994-08-18", {.mtime_min = kJan5, .mtime_max = kJan5 + kDay}},
      {"mtime:>2024-01-05 mtime:<292278994-08-17", {.mtime_min = kJan5, .mtime_max = kLastDay}},
      // That day's end does not fit: the token is dropped whole.
      {"mtime:>2024-01-05 mtime:292278994-08-17", {.mtime_min = kJan5}},
      {"type:folder type:file", {.kind = kKindFiles}},
      {"type:dir", {.kind = kKindFolders}},
      {"TYPE:Folder", {.kind = kKindFolders}},
      {"type:any type:files", {.terms = {"type:any", "type:files"}}},
      {"type:a,b", {.or_groups = {{"type:a", "b"}}}},
      {"a,b", {.or_groups = {{"a", "b"}}}},
      {"a, ,a", {.terms = {"a", "a"}}},
      {",,,", {}},
      {",*.txt,", {.globs = {"*.txt"}}},
      {"*.jpg,*.png", {.or_groups = {{"*.jpg", "*.png"}}}},
      {"f?o", {.globs = {"f?o"}}},
      {"b a *x", {.terms = {"b", "a"}, .globs = {"*x"}}},
      {"", {}},
      {" \t\n\r\v\f", {}},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(parse(c.query, fixed_now), c.expected) << "query: " << c.query;
}

TEST(QueryParse, SplitsAtUnicodeWhiteSpaceOnly) {
  // U+3000, U+00A0, U+2028, U+0085 and U+202F separate; U+200B (zero width space) does not.
  EXPECT_EQ(parse("a\u3000b\u00A0c\u2028d\u0085e\u202F\u205Ff\u1680g\u2009h", fixed_now).terms,
            (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h"}));
  // A zero width space is not white space, so it stays at the start of the term.
  EXPECT_EQ(parse("\u200Bx", fixed_now).terms, std::vector<std::string>{"\u200Bx"});
  // Bytes that are not UTF-8 stay inside their token.
  EXPECT_EQ(parse("a\xFF b", fixed_now).terms, (std::vector<std::string>{"a\xFF", "b"}));
}

TEST(QueryParse, AWhiteSpaceCharacterCutShortByTheEndOfTheLineIsNotWhite) {
  // The bytes after the line's end would complete U+3000; they are not part of the line.
  const std::string_view buffer = "a\xE3\x80\x80" "b";
  const std::pair<size_t, std::vector<std::string>> cases[] = {
      {2, {"a\xE3"}}, {3, {"a\xE3\x80"}}, {4, {"a"}}, {5, {"a", "b"}}};
  for (const auto& [length, terms] : cases)
    EXPECT_EQ(parse(buffer.substr(0, length), fixed_now).terms, terms) << "length " << length;
}

TEST(QueryParse, LowerCasesWithTheFullMappingBeforeTheRules) {
  const ParseCase cases[] = {
      {"\u0130stanbul", {.terms = {"i\u0307stanbul"}}},         // one character becomes two
      {"\u039F\u0394\u039F\u03A3", {.terms = {"\u03BF\u03B4\u03BF\u03C2"}}},  // final sigma
      {"\u03A3\u0391", {.terms = {"\u03C3\u03B1"}}},           // a sigma that is not final
      {"size:>5\u212AB", {.size_min = 5120}},                  // the Kelvin sign lowers to "k"
      {"\u212Aelvin", {.terms = {"kelvin"}}},
      {"EXT:\u00C9T\u00C9", {.exts = {"\u00E9t\u00E9"}}},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(parse(c.query, fixed_now), c.expected) << "query: " << c.query;
}

TEST(QueryParse, ReadsTheClockOncePerAgeToken) {
  // Static, so that the lambda can use it without capturing anything.
  static int reads = 0;
  auto counting = [] { return kNow + 1000 * ++reads; };
  const Spec spec = parse("mtime:<1d report mtime:>2d mtime:2024-01-05", counting);
  // One read for each of the two age tokens, and none for the date token or the plain term.
  EXPECT_EQ(reads, 2);
  // The date token is applied last, so its day overrides both age bounds.
  EXPECT_EQ(spec.mtime_min, kJan5);
  EXPECT_EQ(spec.mtime_max, kJan5 + kDay);
  // This is the third read, so the clock returns kNow + 3000 and the bound is one day earlier.
  EXPECT_EQ(parse("mtime:<1d", counting).mtime_min, kNow + 3000 - kDay);
}

TEST(QueryParse, WallClockIsAfter2020) { EXPECT_GT(wall_clock_ms(), 1'577'836'800'000); }

struct SizeCase {
  const char* text;
  std::optional<uint64_t> bytes;
};

TEST(QueryParseSize, Table) {
  const std::optional<uint64_t> none;
  // Units are b, kb, mb, gb and tb in powers of 1024, and a bare number is bytes. Fractions are
  // truncated, so 0.15 × 1024 = 153.6 gives 153. Negative values and nan become 0, while values
  // beyond the range clamp to UINT64_MAX.
  const SizeCase cases[] = {
      {"10mb", 10'485'760}, {"1.5gb", 1'610'612'736}, {"0.5kb", 512}, {"100b", 100}, {"100", 100},
      {"2tb", uint64_t{2} << 40}, {" 10 mb ", 10'485'760}, {".5kb", 512}, {"5.kb", 5120}, {"1e3", 1000},
      {"1.5e-1kb", 153}, {"+5", 5}, {"-5", 0}, {"0", 0}, {"1.9", 1},
      {"nan", 0}, {"inf", UINT64_MAX}, {"infinity", UINT64_MAX}, {"-inf", 0},
      {"1e999", UINT64_MAX}, {"1e-999", 0}, {"1e30tb", UINT64_MAX}, {"18446744073709551615", UINT64_MAX},
      {"18446744073709549568", 18'446'744'073'709'549'568u},  // the largest double below 2^64
      {"5m", none}, {"5kib", none}, {"b", none}, {"kb", none}, {"", none}, {".", none}, {"1e", none},
      {"--5", none}, {"+-5", none}, {"0x10", none}, {"nan(1)", none}, {"5 5", none}, {"five", none},
  };
  for (const SizeCase& c : cases) EXPECT_EQ(parse_size(c.text), c.bytes) << "text: " << c.text;
}

struct TimeCase {
  const char* text;
  std::optional<int64_t> ms;
};

TEST(QueryParseAge, Table) {
  const std::optional<int64_t> none;
  // A day is a fixed 86,400,000 ms, a week 7 days, a month 30 and a year 365. Only unsigned whole
  // numbers with a known unit pass, and any count whose milliseconds overflow int64 is rejected.
  const TimeCase cases[] = {
      {"3d", 3 * kDay}, {"1day", kDay}, {"2days", 2 * kDay}, {"0d", 0},
      {"1w", 7 * kDay}, {"1wk", 7 * kDay}, {"1week", 7 * kDay}, {"2weeks", 14 * kDay},
      {"1m", 30 * kDay}, {"1mo", 30 * kDay}, {"1month", 30 * kDay}, {"2months", 60 * kDay},
      {"1y", 365 * kDay}, {"1yr", 365 * kDay}, {"1year", 365 * kDay}, {"2years", 730 * kDay},
      {"007d", 7 * kDay}, {"106751991167d", 106'751'991'167 * kDay},
      {"3", none}, {"d", none}, {"3h", none}, {"3 d", none}, {"3dd", none}, {"-3d", none}, {"+3d", none},
      {"1.5d", none}, {"106751991168d", none}, {"99999999999999999999d", none}, {"292471209y", none},
  };
  for (const TimeCase& c : cases) EXPECT_EQ(parse_age_ms(c.text), c.ms) << "text: " << c.text;
}

TEST(QueryParseDate, Table) {
  const std::optional<int64_t> none;
  // Each field accepts one sign and leading zeros. A day up to 31 is not checked against the
  // month, so day 31 of a shorter month rolls into the next month. Year 0, trailing text and
  // results beyond the int64 millisecond range give nullopt.
  const TimeCase cases[] = {
      {"2024-01-05", kJan5}, {"2024-1-5", kJan5}, {"+2024-+01-+05", kJan5}, {"02024-001-005", kJan5},
      {"1970-01-01", 0}, {"2000-01-01", 10'957 * kDay}, {"1-1-1", -719'162 * kDay},
      {"2024-02-31", 19'784 * kDay}, {"2024-03-02", 19'784 * kDay},
      {"292278994-08-17", kLastDay}, {"292278994-08-18", none}, {"300000001-01-01", none},
      {"0-01-01", none}, {"2024-13-01", none}, {"2024-00-10", none}, {"2024-01-32", none}, {"2024-01-00", none},
      {"2024-01-05-", none}, {"2024-01", none}, {"2024--05", none}, {"2024-01-5x", none}, {"++2024-01-01", none},
      {"+-01-01", none}, {"2024-01-05 ", none}, {"99999999999999999999-01-01", none}, {"", none},
  };
  for (const TimeCase& c : cases) EXPECT_EQ(parse_date_ms(c.text), c.ms) << "text: " << c.text;
}

TEST(QueryDaysFromCivil, CalendarRules) {
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(2000, 1, 1), 10'957);
  EXPECT_EQ(days_from_civil(2024, 1, 5), 19'727);
  EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
  // Leap days fall in every fourth year, but not in a century unless it is a 400th year.
  EXPECT_EQ(days_from_civil(2024, 3, 1) - days_from_civil(2024, 2, 28), 2);  // leap year
  EXPECT_EQ(days_from_civil(1900, 3, 1) - days_from_civil(1900, 2, 28), 1);  // century: no leap day
  EXPECT_EQ(days_from_civil(2000, 3, 1) - days_from_civil(2000, 2, 28), 2);  // 400th year: leap day
  EXPECT_EQ(days_from_civil(2001, 1, 1) - days_from_civil(2000, 1, 1), 366);
}

}  // namespace
}  // namespace query
