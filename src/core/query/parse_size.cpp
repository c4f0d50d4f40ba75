#include "core/query/parse_size.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/text/lower.h"

namespace query {

namespace {

struct Unit {
  std::string_view suffix;
  uint64_t bytes;
};

// Tested in this order; only when none fits does a lone "b" count as the unit.
constexpr Unit kUnits[] = {
    {"tb", uint64_t{1} << 40},
    {"gb", uint64_t{1} << 30},
    {"mb", uint64_t{1} << 20},
    {"kb", uint64_t{1} << 10},
};

// from_chars leaves the value unset for a number beyond the range of a double; rounding would
// make it infinite when its leading digit sits above the point and zero when it sits far below
// (1e999 and 1e-999). Takes a valid decimal text without sign.
double beyond_range_value(std::string_view text) {
  const size_t e = text.find('e');
  const std::string_view mantissa = text.substr(0, e);
  int64_t exponent = 0;
  if (e != text.npos) {
    std::string_view digits = text.substr(e + 1);
    const bool negative = digits.front() == '-';
    if (digits.front() == '-' || digits.front() == '+') digits.remove_prefix(1);
    // An exponent beyond 64 bits decides on its own; clamping keeps the sum below defined.
    if (std::from_chars(digits.data(), digits.data() + digits.size(), exponent).ec != std::errc())
      exponent = INT32_MAX;
    exponent = std::min<int64_t>(exponent, INT32_MAX);
    if (negative) exponent = -exponent;
  }
  const size_t point = std::min(mantissa.find('.'), mantissa.size());
  const size_t lead = mantissa.find_first_of("123456789");
  const int64_t lead_power = lead < point ? int64_t(point - lead) : -int64_t(lead - point);
  return lead_power + exponent > 0 ? HUGE_VAL : 0.0;
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars takes no "+" and would take a second "-"; "nan(...)" is not one of our words.
  if (text.empty() || text.front() == '+' || text.front() == '-' || text.find('(') != text.npos)
    return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    value = beyond_range_value(text);
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

uint64_t saturating_to_u64(double x) {
  if (!(x > 0)) return 0;                           // NaN, zero and negatives
  if (x >= 18446744073709551616.0) return UINT64_MAX;  // 2^64, exact in a double
  return static_cast<uint64_t>(x);
}

std::optional<uint64_t> parse_size(std::string_view text) {
  text = text::trim_white_space(text);
  uint64_t multiplier = 1;
  bool unit_found = false;
  for (const Unit& unit : kUnits) {
    if (text.ends_with(unit.suffix)) {
      text.remove_suffix(unit.suffix.size());
      multiplier = unit.bytes;
      unit_found = true;
      break;
    }
  }
  if (!unit_found && text.ends_with('b')) text.remove_suffix(1);
  std::optional<double> number = parse_decimal(text::trim_white_space(text));
  if (!number) return std::nullopt;
  return saturating_to_u64(*number * static_cast<double>(multiplier));
}

}  // namespace query
