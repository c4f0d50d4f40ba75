/*
 * Assembles the fixed application record from two window descriptions, the decoded window icon,
 * the updater endpoints, the embedded page store and the shell permission table. build_app_context
 * calls each helper once and copies the results into one AppContext. The icon is the only part
 * decoded here. A damaged icon throws out of the whole build.
 */
#include "app/config/app_context.h"

#include <stdexcept>

#include "app/config/page_grounds.h"

namespace config {
namespace {

constexpr uint32_t kIconSide = 512;

WindowConfig main_window() {
  return WindowConfig{
      .label = "main",
      .page = "index.html",
      .title = kProductName,
      .size = {1480, 940},
      .min_size = Size{760, 560},
      .visible = true,
      .centered = false,
      .resizable = true,
      .decorations = true,
      .shadow = true,
      .transparent = false,
      .ground = kMainPageGround,
      .always_on_top = false,
      .skip_taskbar = false,
  };
}

// The quick-search panel: invisible window, the page draws the card; placed each time it is
// shown, never by this record.
WindowConfig spotlight_window() {
  return WindowConfig{
      .label = "spotlight",
      .page = "spotlight.html",
      .title = std::nullopt,
      .size = {680, 460},
      .min_size = std::nullopt,
      .visible = false,
      .centered = true,
      .resizable = false,
      .decorations = false,
      .shadow = false,
      .transparent = true,
      .ground = kPanelOpaqueGround,
      .always_on_top = true,
      .skip_taskbar = true,
  };
}

// The icon must be exactly one blob that decompresses to 512 × 512 × 4 = 1,048,576 bytes. Anything
// else throws and fails start-up.
Icon window_icon() {
  std::span<const EmbeddedBlob> blobs = embedded_window_icon();
  if (blobs.size() != 1) throw std::runtime_error("the window icon is not embedded");
  Icon icon{kIconSide, kIconSide, decompress(blobs[0])};
  if (icon.rgba.size() != size_t{kIconSide} * kIconSide * 4) {
    throw std::runtime_error("the window icon is not a 512 x 512 RGBA image");
  }
  return icon;
}

}  // namespace

UpdaterConfig updater_config() { return updater_config(SEEKWELL_UPDATE_BASE_URL); }

UpdaterConfig updater_config(const std::string& base) {
  // An empty base keeps the key but lists no endpoints, so the updater has no server to ask.
  if (base.empty()) return UpdaterConfig{.endpoints = {}, .pubkey = SEEKWELL_UPDATE_PUBKEY};
  // For base B the endpoints are B/updates/latest-{{target}}-{{arch}}.json and then
  // B/updates/latest.json. The placeholders are left for the updater to fill in.
  return UpdaterConfig{
      .endpoints = {base + "/updates/latest-{{target}}-{{arch}}.json", base + "/updates/latest.json"},
      .pubkey = SEEKWELL_UPDATE_PUBKEY,
  };
}

// This is a linear search over the two windows. The returned pointer points into this record and
// stays valid only as long as the record does.
const WindowConfig* AppContext::window(std::string_view label) const {
  for (const WindowConfig& w : windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

AppContext build_app_context() {
  return AppContext{
      .product_name = kProductName,
      .version = kVersion,
      .identifier = kIdentifier,
      .package_name = "seekwell",
      .description = "Seekwell — fast file search and disk space analyzer, by Brambleway",
      .authors = {},
      .frontend_dist = "../ui",
      .bundle_icons = {"icons/icon.ico", "icons/icon.png", "icons/icon.icns"},
      .default_window_icon = window_icon(),
      .windows = {main_window(), spotlight_window()},
      .security = {},
      .global_script_object = true,
      .updater = updater_config(),
      .pages = &embedded_page_store(),
      .permissions = shell_permissions(),
  };
}

}  // namespace config
