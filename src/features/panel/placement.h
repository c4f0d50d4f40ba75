// Where the quick-search panel goes when it is shown: centred across the monitor's whole area
// (not its work area) and 16 % of the monitor's height below its top edge. The panel's height
// plays no part. Physical pixels throughout.
#pragma once

#include <optional>

#include "app/desktop/window.h"

namespace panel {

// The width assumed when the panel's own size cannot be read.
inline constexpr int kFallbackPanelWidth = 680;
inline constexpr double kTopFactor = 0.16;

// The panel's top-left corner on `monitor` for a panel `panel_width` wide (none: unknown).
// Never left of the monitor: a panel wider than the monitor starts at its left edge.
desktop::Point panel_position(const desktop::Monitor& monitor, std::optional<int> panel_width);

}  // namespace panel
