/*
 * Parses ages like "3d" and calendar dates into signed milliseconds. Both go through parse_digits,
 * which takes only plain digit runs, and checked_mul, which refuses any product beyond int64.
 * parse_date_ms range-checks its fields before days_from_civil counts the days since 1970-01-01.
 */
#include "core/query/parse_time.h"

#include <array>
#include <charconv>

namespace query {

namespace {

struct AgeUnit {
  std::string_view word;
  int64_t ms;
};

constexpr int64_t kMsPerWeek = 7 * kMsPerDay;
constexpr int64_t kMsPerMonth = 30 * kMsPerDay;
constexpr int64_t kMsPerYear = 365 * kMsPerDay;

// Compared exactly with the whole text after the digits, so "3D" or "3 d" is no age.
constexpr AgeUnit kAgeUnits[] = {
    {"d", kMsPerDay},      {"day", kMsPerDay},      {"days", kMsPerDay},
    {"w", kMsPerWeek},     {"wk", kMsPerWeek},      {"week", kMsPerWeek},    {"weeks", kMsPerWeek},
    {"m", kMsPerMonth},    {"mo", kMsPerMonth},     {"month", kMsPerMonth},  {"months", kMsPerMonth},
    {"y", kMsPerYear},     {"yr", kMsPerYear},      {"year", kMsPerYear},    {"years", kMsPerYear},
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A non-empty run of decimal digits that fits a signed 64-bit integer.
std::optional<int64_t> parse_digits(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  // from_chars alone would accept a leading minus; this loop keeps signs out.
  for (char c : digits)
    if (!is_digit(c)) return std::nullopt;
  int64_t value = 0;
  if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc()) return std::nullopt;
  return value;
}

// a * b for b > 0, or none when it does not fit.
std::optional<int64_t> checked_mul(int64_t a, int64_t b) {
  if (a > INT64_MAX / b || a < INT64_MIN / b) return std::nullopt;
  return a * b;
}

}  // namespace

std::optional<int64_t> parse_age_ms(std::string_view text) {
  size_t digits = 0;
  while (digits < text.size() && is_digit(text[digits])) ++digits;
  std::optional<int64_t> count = parse_digits(text.substr(0, digits));
  if (!count) return std::nullopt;
  const std::string_view unit = text.substr(digits);
  for (const AgeUnit& u : kAgeUnits)
    if (u.word == unit) return checked_mul(*count, u.ms);
  return std::nullopt;
}

std::optional<int64_t> parse_date_ms(std::string_view text) {
  std::array<int64_t, 3> fields{};
  size_t count = 0;
  for (size_t start = 0;;) {
    const size_t dash = text.find('-', start);
    std::string_view piece = text.substr(start, dash == text.npos ? text.npos : dash - start);
    if (piece.starts_with('+')) piece.remove_prefix(1);
    std::optional<int64_t> value = parse_digits(piece);
    // A fourth field is refused before it is written; an empty piece, as in "2024--05", fails
    // parse_digits.
    if (!value || count == fields.size()) return std::nullopt;
    fields[count++] = *value;
    if (dash == text.npos) break;
    start = dash + 1;
  }
  const auto [year, month, day] = fields;
  if (count != 3 || year <= 0 || year > kMaxDateYear || month < 1 || month > 12 || day < 1 || day > 31)
    return std::nullopt;
  return checked_mul(days_from_civil(year, month, day), kMsPerDay);
}

int64_t days_from_civil(int64_t year, int64_t month, int64_t day) {
  // Years counted from March, so the leap day ends the year and month lengths repeat in a
  // five-month pattern.
  if (month < 3) year -= 1;
  const int64_t month_from_march = month < 3 ? month + 9 : month - 3;
  // year >= 1 leaves year >= 0 after the March shift, so these divisions round down.
  const int64_t era = year / 400;
  const int64_t year_of_era = year - era * 400;
  // (153 * m + 2) / 5 is the first day of each month counted from March: April (m = 1) starts on
  // day 31.
  const int64_t day_of_year = (153 * month_from_march + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // For 1970-01-01: year 1969, m = 10, era 4, year_of_era 369, day_of_year 306, day_of_era 135080,
  // and 4 * 146'097 + 135080 = 719'468, giving 0.
  return era * 146'097 + day_of_era - 719'468;
}

}  // namespace query
