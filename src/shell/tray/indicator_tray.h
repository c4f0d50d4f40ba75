// The tray on Linux desktops: an AppIndicator (StatusNotifierItem) icon with a GTK menu.
//
// AppIndicator takes its image from an icon file, so the image is written as a PNG into the
// private runtime folder. The indicator protocol has no left-click event: the desktop opens the
// menu on a left click, and a middle click activates the menu's first item (the indicator's
// secondary activation; "sl_show" in Seekwell's menu). Where no indicator host runs but an
// XEmbed system tray does, the indicator's fallback icon is this module's own: its left and
// middle clicks toggle the panel, its right button opens the menu. Needs the desktop's libraries open
// (desktop_libraries.h; the image is encoded by gdk-pixbuf) and, for the icon, GTK initialised
// on a display; the icon's calls run on the GTK main thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/tray/tray.h"

namespace tray {

inline constexpr std::string_view kIconName = "seekwell-tray";

// Why there can be no indicator: the loader's text when its library could not be opened; none
// when it was.
std::optional<std::string> indicator_unavailable();

// Writes `image` to dir/"seekwell-tray.png" (folder 0700 created when missing, file 0600);
// the file's path, or none when it cannot be written.
std::optional<std::filesystem::path> write_icon_png(const Image& image, const std::filesystem::path& dir);

// The backend that writes its images into `icon_dir`; none there: creation fails.
std::unique_ptr<TrayBackend> indicator_backend(std::optional<std::filesystem::path> icon_dir);

// The real one: the image goes to $XDG_RUNTIME_DIR/seekwell, else the application folder.
std::unique_ptr<TrayBackend> indicator_backend();

}  // namespace tray
