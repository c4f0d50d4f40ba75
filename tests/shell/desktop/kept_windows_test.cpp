#include "shell/desktop/kept_windows.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

config::WindowConfig window(std::string_view label, bool visible) {
  return {.label = label, .page = "page.html", .title = std::nullopt, .size = {680, 460}, .min_size = std::nullopt,
          .visible = visible, .centered = false, .resizable = true, .decorations = true, .shadow = true,
          .transparent = false, .always_on_top = false, .skip_taskbar = false};
}

TEST(KeptWindows, KeepWhetherEachWindowIsShown) {
  const std::vector<config::WindowConfig> configs{window("main", true), window("spotlight", false)};
  desktop::KeptWindows windows(configs);
  desktop::Window* main = windows.find("main");
  desktop::Window* panel = windows.find("spotlight");
  ASSERT_NE(main, nullptr);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(main->is_visible(), true);
  EXPECT_EQ(panel->is_visible(), false);

  EXPECT_TRUE(panel->show());
  EXPECT_TRUE(main->hide());
  EXPECT_EQ(panel->is_visible(), true);
  EXPECT_EQ(main->is_visible(), false);
  EXPECT_EQ(windows.find("other"), nullptr);
}

TEST(KeptWindows, HaveTheirSizeButNoMonitor) {
  const std::vector<config::WindowConfig> configs{window("spotlight", false)};
  desktop::KeptWindows windows(configs);
  desktop::Window& panel = *windows.find("spotlight");
  EXPECT_EQ(panel.outer_size(), (desktop::Extent{680, 460}));
  EXPECT_EQ(panel.current_monitor(), std::nullopt);
  EXPECT_EQ(panel.primary_monitor(), std::nullopt);
  EXPECT_TRUE(panel.set_position({10, 10}));
  EXPECT_TRUE(panel.unminimize());
  EXPECT_TRUE(panel.focus());
}

}  // namespace
