/*
 * Parses version strings into a Version and orders two of them. parse_version peels the text from
 * the right: build metadata after the first "+" is checked and dropped, then pre-release
 * identifiers after the first "-" are checked and kept, and exactly three dot-separated numbers
 * must remain. compare orders by those numbers, then by the pre-release lists through
 * compare_identifiers; the text field plays no part.
 */
#include "features/update/version.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace update {
namespace {

bool is_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Identifiers are made of ASCII letters, digits and "-", and are never empty.
bool is_identifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

bool leading_zero(std::string_view digits) { return digits.size() > 1 && digits[0] == '0'; }

// Rejects "", non-digits and leading zeros; from_chars fails on values above 2^64 - 1, so
// "18446744073709551616" gives none instead of wrapping.
std::optional<uint64_t> number(std::string_view text) {
  if (!is_digits(text) || leading_zero(text)) return std::nullopt;
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Empty parts are kept: "a..b" gives "a", "", "b", and "" gives one empty part, which the
// identifier checks then reject. With no dot left, dot - start is huge and substr stops at the
// end.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Numeric identifiers compare by length first, then digit by digit: "9" against "10" is shorter,
// so less.
std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
  const bool a_numeric = is_digits(a);
  const bool b_numeric = is_digits(b);
  if (a_numeric && b_numeric) {
    if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros: longer is larger
    return a.compare(b) <=> 0;
  }
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  Version version;
  version.text = std::string(text);
  // Looked for before "-", so a "-" inside build metadata, as in "1.0.0+a-b", is not taken for a
  // pre-release.
  if (const size_t plus = text.find('+'); plus != std::string_view::npos) {
    for (std::string_view part : split_dots(text.substr(plus + 1)))
      if (!is_identifier(part)) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (const size_t dash = text.find('-'); dash != std::string_view::npos) {
    for (std::string_view part : split_dots(text.substr(dash + 1))) {
      if (!is_identifier(part) || (is_digits(part) && leading_zero(part))) return std::nullopt;
      version.pre_release.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  const std::vector<std::string_view> core = split_dots(text);
  if (core.size() != 3) return std::nullopt;
  const auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); order != 0)
    return order;
  const bool a_release = a.pre_release.empty();
  const bool b_release = b.pre_release.empty();
  // Two releases compare equal here; otherwise the release is the greater, since true orders above
  // false: 1.0.0-rc.1 comes before 1.0.0.
  if (a_release || b_release) return a_release <=> b_release;  // a release follows its pre-releases
  const size_t shared = std::min(a.pre_release.size(), b.pre_release.size());
  for (size_t i = 0; i < shared; ++i)
    if (auto order = compare_identifiers(a.pre_release[i], b.pre_release[i]); order != 0) return order;
  // All shared identifiers are equal: the shorter list comes first, so 1.0.0-alpha is before
  // 1.0.0-alpha.1.
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace update
