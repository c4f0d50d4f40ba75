/*
 * Computes the panel's top-left corner from the monitor's origin and size alone; the horizontal
 * and vertical offsets are worked out separately.
 */
#include "features/panel/placement.h"

#include <algorithm>
#include <cstdint>

namespace panel {

desktop::Point panel_position(const desktop::Monitor& monitor, std::optional<int> panel_width) {
  const int32_t spare = monitor.size.width - panel_width.value_or(kFallbackPanelWidth);
  // For a 1920-wide monitor and a 680-wide panel, spare is 1240 and x is origin plus 620; a
  // negative spare clamps to 0.
  const int x = monitor.origin.x + std::max<int32_t>(0, spare / 2);
  const int y = monitor.origin.y + static_cast<int>(monitor.size.height * kTopFactor);
  return {x, y};
}

}  // namespace panel
