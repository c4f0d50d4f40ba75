// The release date of an update: read from the feed's RFC 3339 time stamp and shown as text.
//
// The text keeps the feed's own UTC offset (the time is not converted):
// "2025-03-01 9:10:00.0 +00:00:00" - date, blank, hour without a leading zero, two-digit minutes
// and seconds, the fraction of the second without trailing zeros but with at least one digit,
// blank, the offset's sign and its two-digit hours, minutes and seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace update {

struct ReleaseDate {
  int year = 0;
  unsigned month = 0;
  unsigned day = 0;
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  uint32_t nanosecond = 0;
  int offset_seconds = 0;  // east of UTC
};

// "YYYY-MM-DDTHH:MM:SS", an optional fraction (digits past the ninth are dropped), then "Z" or
// "+HH:MM" / "-HH:MM"; "t" and "z" may be lower case. None when it is not such a time stamp or
// names a day, hour, minute, second or offset that does not exist.
std::optional<ReleaseDate> parse_rfc3339(std::string_view text);

std::string date_text(const ReleaseDate& date);

}  // namespace update
