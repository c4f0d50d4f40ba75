/*
 * Formats a byte count with one decimal in 1024-based units, dividing until the value is below
 * 1024 or the unit is TB.
 */
#include "core/text/size_text.h"

#include <array>
#include <cstdio>

namespace text {

std::string size_text(uint64_t bytes) {
  static constexpr std::array<const char*, 5> kUnits = {"B", "KB", "MB", "GB", "TB"};
  double value = double(bytes);
  size_t unit = 0;
  // 1536 divides once to 1.5 and prints "1.5 KB"; counts beyond TB stay in TB above 1024.
  while (value >= 1024 && unit + 1 < kUnits.size()) {
    value /= 1024;
    ++unit;
  }
  char out[48];
  std::snprintf(out, sizeof out, "%.1f %s", value, kUnits[unit]);
  return out;
}

}  // namespace text
