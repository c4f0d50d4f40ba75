// The feed's release time stamps and their date text.
#include "features/update/release_date.h"

#include <gtest/gtest.h>

namespace update {
namespace {

// The cases cover lowercase 't' and 'z', and an hour printed without its leading zero. Trailing
// fraction zeros are dropped (".250" shows as ".25"), and a tenth fraction digit is cut, not
// rounded ("0000000019" shows as "000000001"). "-00:00" shows as "+00:00:00", and every offset
// gains a seconds field.
TEST(ReleaseDate, TextOfEveryForm) {
  struct Case {
    const char* stamp;
    const char* text;
  } cases[] = {
      {"2025-03-01T09:10:00Z", "2025-03-01 9:10:00.0 +00:00:00"},
      {"2025-03-01t09:10:00z", "2025-03-01 9:10:00.0 +00:00:00"},
      {"2025-03-01T00:00:05.250Z", "2025-03-01 0:00:05.25 +00:00:00"},
      {"2024-02-29T23:59:59.123456789+05:30", "2024-02-29 23:59:59.123456789 +05:30:00"},
      {"2024-12-31T12:01:02.0000000019-08:00", "2024-12-31 12:01:02.000000001 -08:00:00"},
      {"2025-07-04T10:00:00.000-00:00", "2025-07-04 10:00:00.0 +00:00:00"},
      {"0001-01-01T01:02:03+23:59", "0001-01-01 1:02:03.0 +23:59:00"},
  };
  for (const Case& c : cases) {
    const std::optional<ReleaseDate> date = parse_rfc3339(c.stamp);
    ASSERT_TRUE(date.has_value()) << c.stamp;
    EXPECT_EQ(date_text(*date), c.text) << c.stamp;
  }
}

// The refused stamps include a missing time or offset, a space separator, single-digit fields,
// missing seconds and an empty fraction. Offsets without a colon or minutes fail, as does February
// 29 of the common year 2025. Out-of-range month, day, hour, minute, second and offset fail, and
// so does any trailing character.
TEST(ReleaseDate, RefusesWhatIsNotAnRfc3339Time) {
  for (const char* stamp : {"", "2025-03-01", "2025-03-01 09:10:00Z", "2025-03-01T09:10:00", "2025-03-01T9:10:00Z",
                            "2025-3-01T09:10:00Z", "2025-03-01T09:10Z", "2025-03-01T09:10:00.Z",
                            "2025-03-01T09:10:00+0100", "2025-03-01T09:10:00+01", "2025-02-29T09:10:00Z",
                            "2025-13-01T09:10:00Z", "2025-00-01T09:10:00Z", "2025-04-31T09:10:00Z",
                            "2025-03-01T24:00:00Z", "2025-03-01T09:60:00Z", "2025-03-01T09:10:60Z",
                            "2025-03-01T09:10:00+24:00", "2025-03-01T09:10:00+01:60", "2025-03-01T09:10:00Z ",
                            "2025-03-01T09:10:00ZZ"}) {
    EXPECT_FALSE(parse_rfc3339(stamp).has_value()) << '"' << stamp << '"';
  }
}

}  // namespace
}  // namespace update
