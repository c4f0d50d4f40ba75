/*
 * Reads RFC 3339 time stamps into ReleaseDate and formats a ReleaseDate as display text.
 * parse_rfc3339 moves a Cursor through the fields in a fixed order. Once any read fails, the
 * Cursor stays failed, so most reads go unchecked and the final done() and range checks decide the
 * result. date_text prints the fields as they are, keeping the feed's own offset.
 */
#include "features/update/release_date.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace update {
namespace {

// Reads the text from left to right; every read fails once one has failed.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  // Exactly `count` digits as a number.
  unsigned digits(size_t count) {
    unsigned value = 0;
    for (size_t i = 0; i < count; ++i) {
      if (!ok_ || at_ >= text_.size() || text_[at_] < '0' || text_[at_] > '9') return fail();
      // At most four digits are read, so the value cannot overflow.
      value = value * 10 + unsigned(text_[at_++] - '0');
    }
    return value;
  }

  // expect turns a missing character into failure, while take only reports it; take is used for
  // the parts that may differ.
  void expect(char c) {
    if (!take(c)) ok_ = false;
  }

  bool take(char c) {
    if (!ok_ || at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  bool take_either(char a, char b) { return take(a) || take(b); }

  // One or more digits as nanoseconds: the first nine count, later ones are dropped.
  uint32_t fraction() {
    uint32_t nanos = 0;
    size_t count = 0;
    // Only the first nine digits count. For example, ".5" reads 5 and is scaled to 500000000, and
    // ".1234567891" keeps 123456789.
    for (; ok_ && at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; ++at_, ++count)
      if (count < 9) nanos = nanos * 10 + uint32_t(text_[at_] - '0');
    if (count == 0) return fail();
    for (; count < 9; ++count) nanos *= 10;
    return nanos;
  }

  // Any text left over after the offset fails the parse.
  bool done() const { return ok_ && at_ == text_.size(); }

 private:
  unsigned fail() {
    ok_ = false;
    return 0;
  }

  std::string_view text_;
  size_t at_ = 0;
  bool ok_ = true;
};

bool real_day(int year, unsigned month, unsigned day) {
  // year_month_day::ok rejects month 0 or 13, day 31 in April and February 29 in a year that is
  // not a leap year.
  return std::chrono::year_month_day(std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)).ok();
}

}  // namespace

std::optional<ReleaseDate> parse_rfc3339(std::string_view text) {
  Cursor in(text);
  ReleaseDate date;
  date.year = int(in.digits(4));
  in.expect('-');
  date.month = in.digits(2);
  in.expect('-');
  date.day = in.digits(2);
  // take also fails after an earlier failure, so a broken date ends the parse here.
  if (!in.take_either('T', 't')) return std::nullopt;
  date.hour = in.digits(2);
  in.expect(':');
  date.minute = in.digits(2);
  in.expect(':');
  date.second = in.digits(2);
  if (in.take('.')) date.nanosecond = in.fraction();
  if (!in.take_either('Z', 'z')) {
    const bool east = in.take('+');
    if (!east && !in.take('-')) return std::nullopt;
    const unsigned hours = in.digits(2);
    in.expect(':');
    const unsigned minutes = in.digits(2);
    // A failed read leaves 0 here; done() still rejects the stamp below.
    if (hours > 23 || minutes > 59) return std::nullopt;
    // For example, "-05:30" gives -(5*3600 + 30*60) = -19800.
    date.offset_seconds = (east ? 1 : -1) * int(hours * 3600 + minutes * 60);
  }
  // A second of 60 is refused.
  if (!in.done() || !real_day(date.year, date.month, date.day) || date.hour > 23 || date.minute > 59 ||
      date.second > 59)
    return std::nullopt;
  return date;
}

std::string date_text(const ReleaseDate& date) {
  // Adding 10^9 always yields ten digits, and dropping the first keeps nine with their leading
  // zeros. For example, 5000000 gives "005000000", which is trimmed to "005", and 0 gives "0".
  std::string fraction = std::to_string(1000000000u + date.nanosecond).substr(1);
  while (fraction.size() > 1 && fraction.back() == '0') fraction.pop_back();
  // The sign is printed separately from the size of the offset; -19800 prints as "-05:30:00".
  const unsigned offset = unsigned(std::abs(date.offset_seconds));
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %u:%02u:%02u.%s %c%02u:%02u:%02u", date.year, date.month, date.day,
                date.hour, date.minute, date.second, fraction.c_str(), date.offset_seconds < 0 ? '-' : '+',
                offset / 3600, offset / 60 % 60, offset % 60);
  return text;
}

}  // namespace update
