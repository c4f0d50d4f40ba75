/*
 * Shows or hides the quick-search panel window and raises the main window, looking each window up
 * by its fixed label on every call. Showing places the panel through panel_position before show
 * and focus, then notifies the pages.
 */
#include "features/panel/spotlight.h"

#include <optional>

#include "features/panel/placement.h"

namespace panel {

namespace {

std::optional<desktop::Monitor> monitor_of(desktop::Window& window) {
  // Falls back to the primary monitor when the window's current one cannot be read.
  if (auto monitor = window.current_monitor()) return monitor;
  return window.primary_monitor();
}

}  // namespace

void toggle_spotlight(const Desktop& desktop) {
  desktop::Window* panel = desktop.windows.find(desktop::kSpotlightWindow);
  if (panel == nullptr) return;
  if (panel->is_visible().value_or(false)) {
    panel->hide();
    return;
  }
  if (const auto monitor = monitor_of(*panel)) {
    const std::optional<desktop::Extent> size = panel->outer_size();
    // An unreadable outer size passes none, so placement uses the fallback width.
    panel->set_position(panel_position(*monitor, size ? std::optional(size->width) : std::nullopt));
  }
  panel->show();
  panel->focus();
  // The payload is the JSON text null.
  desktop.events.emit(kSpotlightShownEvent, "null");
}

void show_main(desktop::Windows& windows) {
  desktop::Window* main = windows.find(desktop::kMainWindow);
  if (main == nullptr) return;
  main->show();
  // Unminimizing after show brings back a window that was minimized rather than hidden.
  main->unminimize();
  main->focus();
}

void hide_spotlight(desktop::Windows& windows) {
  if (desktop::Window* panel = windows.find(desktop::kSpotlightWindow)) panel->hide();
}

}  // namespace panel
