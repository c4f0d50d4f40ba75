// Byte counts for people: "512.0 B", "1.5 KB", "3.2 GB".
//
// Units are powers of 1024 and the value always has one decimal. A count below 1024 stays in
// bytes; otherwise it is divided by 1024 while the quotient is at least 1024, up to "TB", which
// also holds anything larger. The pages use the same units, so the console and the pages agree.
#pragma once

#include <cstdint>
#include <string>

namespace text {

std::string size_text(uint64_t bytes);

}  // namespace text
