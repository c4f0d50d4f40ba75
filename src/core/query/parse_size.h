// Size values of the query language: "10mb", "1.5gb", "0.5kb", "100b", "100".
//
// Units are 1024-based and two letters ("kb", "mb", "gb", "tb") or a lone "b"; the number is a
// decimal floating-point text. The product is truncated to whole bytes and clamped to the
// unsigned 64-bit range, so every parsed text has a defined size (a negative or not-a-number
// product is 0, an infinite one the largest size).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace query {

// The size in bytes, or none when the text is not a number with an optional unit.
std::optional<uint64_t> parse_size(std::string_view text);

// A decimal floating-point number: optional sign, digits with an optional point and fraction
// (one side of the point may be empty), optional exponent; also inf, infinity and nan.
std::optional<double> parse_decimal(std::string_view text);

// x truncated toward zero into [0, 2^64 - 1]; NaN gives 0. A plain cast would be undefined
// outside the range.
uint64_t saturating_to_u64(double x);

}  // namespace query
