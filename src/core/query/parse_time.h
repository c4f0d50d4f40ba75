// Time values of the query language: ages ("3d", "2weeks") and calendar dates ("2024-01-05").
//
// All results are signed 64-bit milliseconds. A value whose milliseconds would not fit is no
// value at all (the caller then drops its token), so no arithmetic here can overflow.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace query {

inline constexpr int64_t kMsPerDay = 86'400'000;

// Digits followed by exactly one unit word: d/day/days, w/wk/week/weeks, m/mo/month/months
// (30 days) or y/yr/year/years (365 days). A bare number is no age.
std::optional<int64_t> parse_age_ms(std::string_view text);

// year-month-day, each an optionally "+"-signed decimal integer, year > 0, month 1..12,
// day 1..31 (not checked against the month: 2024-02-31 is 2024-03-02). Midnight UTC.
std::optional<int64_t> parse_date_ms(std::string_view text);

// Largest year parse_date_ms hands to days_from_civil; later years are beyond the millisecond
// range anyway (about 292 million years).
inline constexpr int64_t kMaxDateYear = 300'000'000;

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
// Needs 1 <= year <= kMaxDateYear, 1 <= month <= 12 and 1 <= day <= 31.
int64_t days_from_civil(int64_t year, int64_t month, int64_t day);

}  // namespace query
