// Release versions, ordered as Semantic Versioning 2.0.0 orders them.
//
// "MAJOR.MINOR.PATCH", optionally "-" and dot-separated pre-release identifiers, optionally "+"
// and build metadata; a leading "v" is allowed and dropped. Numbers have no leading zeros.
// Order: the three numbers as numbers; a pre-release before the release it leads to; pre-release
// identifiers one by one, numeric ones as numbers and before alphanumeric ones, alphanumeric
// ones in ASCII order, and a shorter list first when it is a prefix of the longer one. Build
// metadata plays no part in the order.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace update {

struct Version {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> pre_release;
  std::string text;  // as written, without a leading "v"
};

// None when `text` is not a version of the form above.
std::optional<Version> parse_version(std::string_view text);

std::strong_ordering compare(const Version& a, const Version& b);

}  // namespace update
