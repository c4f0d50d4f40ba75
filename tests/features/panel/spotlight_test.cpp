/*
 * Tests the spotlight panel's toggle and the main-window helpers against FakeWindows, whose log
 * lists every call in order. Showing the panel queries visibility, monitor and size, places the
 * panel, shows and focuses it, and then emits spotlight-shown; hiding it emits nothing. Queries
 * that fail fall back to defaults, and when the windows are absent every call does nothing.
 */
#include "features/panel/spotlight.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/desktop/fake_windows.h"

namespace {

using Log = std::vector<std::string>;

class Events final : public state::EventSink {
 public:
  // Each event is stored as its name and its JSON payload joined by a space, so a test compares
  // one string per emission.
  void emit(std::string_view event, std::string payload_json) override {
    sent.push_back(std::string(event) + " " + payload_json);
  }
  std::vector<std::string> sent;
};

class Spotlight : public testing::Test {
 protected:
  FakeWindows windows;
  Events events;
  FakeWindow& panel_window = windows.add("spotlight");
  FakeWindow& main_window = windows.add("main");
  panel::Desktop desktop{windows, events};
};

TEST_F(Spotlight, HiddenPanelIsPlacedShownFocusedAndAnnounced) {
  panel_window.visible = false;
  panel_window.size = desktop::Extent{1360, 920};
  panel_window.monitor = desktop::Monitor{{0, 0}, {2880, 1800}};
  panel::toggle_spotlight(desktop);
  // 760,288 is the placement for a 2880×1800 monitor with the 1360-wide panel, and the log shows
  // the position set before show and focus.
  EXPECT_EQ(windows.log, (Log{"spotlight.is_visible", "spotlight.current_monitor", "spotlight.outer_size",
                              "spotlight.set_position 760,288", "spotlight.show", "spotlight.focus"}));
  EXPECT_EQ(events.sent, (std::vector<std::string>{"spotlight-shown null"}));
}

TEST_F(Spotlight, VisiblePanelIsHiddenWithoutEvent) {
  panel_window.visible = true;
  panel::toggle_spotlight(desktop);
  EXPECT_EQ(windows.log, (Log{"spotlight.is_visible", "spotlight.hide"}));
  EXPECT_TRUE(events.sent.empty());
}

TEST_F(Spotlight, TogglingTwiceShowsThenHides) {
  panel_window.visible = false;
  panel::toggle_spotlight(desktop);
  panel::toggle_spotlight(desktop);
  EXPECT_EQ(panel_window.visible, false);
  EXPECT_EQ(events.sent.size(), 1u);
}

TEST_F(Spotlight, FailedQueriesFallBack) {
  // Visibility unknown counts as hidden, no own monitor means the primary one, no size 680.
  panel_window.primary = desktop::Monitor{{0, 0}, {1920, 1080}};
  panel::toggle_spotlight(desktop);
  EXPECT_EQ(windows.log,
            (Log{"spotlight.is_visible", "spotlight.current_monitor", "spotlight.primary_monitor",
                 "spotlight.outer_size", "spotlight.set_position 620,172", "spotlight.show", "spotlight.focus"}));
  EXPECT_EQ(events.sent.size(), 1u);
}

TEST_F(Spotlight, NoMonitorShowsInPlaceAndStillAnnounces) {
  panel_window.visible = false;
  // With neither monitor known, no size is read and no position is set, yet show, focus and the
  // event still happen.
  panel::toggle_spotlight(desktop);
  EXPECT_EQ(windows.log, (Log{"spotlight.is_visible", "spotlight.current_monitor", "spotlight.primary_monitor",
                              "spotlight.show", "spotlight.focus"}));
  EXPECT_EQ(events.sent.size(), 1u);
}

TEST_F(Spotlight, ShowMainShowsUnminimizesAndFocusesInOrder) {
  panel::show_main(windows);
  EXPECT_EQ(windows.log, (Log{"main.show", "main.unminimize", "main.focus"}));
}

TEST_F(Spotlight, HideSpotlightOnlyHides) {
  panel_window.visible = false;
  panel::hide_spotlight(windows);
  EXPECT_EQ(windows.log, (Log{"spotlight.hide"}));
  EXPECT_TRUE(events.sent.empty());
}

// No window named spotlight or main has been added here.
TEST(SpotlightWithoutWindows, EveryOperationDoesNothing) {
  FakeWindows windows;
  Events events;
  panel::toggle_spotlight({windows, events});
  panel::show_main(windows);
  panel::hide_spotlight(windows);
  EXPECT_TRUE(windows.log.empty());
  EXPECT_TRUE(events.sent.empty());
}

}  // namespace
