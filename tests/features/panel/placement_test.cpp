/*
 * Checks panel_position on worked monitors: the panel is centred across the monitor and placed
 * sixteen percent of the monitor's height below its top, measured from the monitor's origin.
 */
#include "features/panel/placement.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct Case {
  desktop::Monitor monitor;
  std::optional<int> panel_width;
  desktop::Point expected;
};

TEST(PanelPlacement, CentresAcrossAndSixteenPercentDown) {
  // For example, a 2880-wide monitor with a 1360-wide panel gives 1440 − 680 = 760 across and 1800
  // × 0.16 = 288 down; when the width is unknown it counts as 680.
  const Case cases[] = {
      {{{0, 0}, {2880, 1800}}, 1360, {760, 288}},
      {{{-1440, 0}, {1440, 900}}, 1360, {-1400, 144}},
      {{{0, 0}, {1000, 1117}}, 680, {160, 178}},    // 178.72 truncated
      {{{200, 50}, {600, 400}}, 680, {200, 114}},  // narrower than the panel: its left edge
      {{{0, 0}, {1920, 1080}}, std::nullopt, {620, 172}},  // width unknown: 680
      {{{0, 0}, {1921, 1080}}, 680, {620, 172}},           // halving truncates
  };
  for (const Case& c : cases) {
    EXPECT_EQ(panel::panel_position(c.monitor, c.panel_width), c.expected)
        << c.monitor.origin.x << "," << c.monitor.origin.y << " " << c.monitor.size.width << "x"
        << c.monitor.size.height;
  }
}

}  // namespace
