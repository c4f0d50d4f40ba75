// The application configuration: the fixed record from which the shell builds the application.
//
// Everything here is decided when the program is built (identity, the two windows, icons, the
// pages' security settings, the updater's settings, the embedded pages and the shell's
// permission table); nothing is read from disk or changed at run time. `build_app_context`
// assembles the record once at start-up, before the shell exists (main/entry/context_thread.h runs
// it the way start-up must), and the shell keeps it until the process ends.
//
// The version is one constant, kVersion ("0.9.31"), shared by the record, the start-up log line
// and the `platform_info` reply.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/build_settings.h"
#include "app/config/page_store.h"
#include "app/config/permissions.h"

namespace config {

inline constexpr std::string_view kProductName = "Seekwell";
inline constexpr std::string_view kVersion = SEEKWELL_VERSION;
inline constexpr std::string_view kIdentifier = "com.brambleway.seekwell";

struct Size {
  int width;
  int height;
};

// One window of the shell. Settings not listed keep the shell's defaults (no theme override,
// default title-bar style, no parent, no user agent).
struct WindowConfig {
  std::string_view label;
  std::string_view page;                 // key of its page without the leading slash
  std::optional<std::string_view> title; // none: the shell's default title
  Size size;
  std::optional<Size> min_size;
  bool visible;        // at creation
  bool centered;
  bool resizable;
  bool decorations;    // title bar and frame
  bool shadow;
  bool transparent;
  // 0xRRGGBB: the ground the page paints first, which the window shows from its first frame
  // until the page has painted (for a transparent window, only where it cannot be see-through).
  uint32_t ground = 0;
  bool always_on_top;
  bool skip_taskbar;
  bool focus = true;   // takes the focus when created
  bool focusable = true;
  bool closable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool file_drop = true;
  bool fullscreen = false;
  bool maximized = false;
};

struct Icon {
  uint32_t width;
  uint32_t height;
  std::string rgba;  // width * height * 4 bytes, rows top to bottom
};

// How pages may reach beyond themselves: no content security policy is added, the asset
// protocol (pages reading local files through the shell) is off with an empty scope, and no
// isolation layer stands between a page and the bridge.
struct SecurityConfig {
  std::optional<std::string> content_security_policy;
  bool asset_protocol = false;
  std::vector<std::string> asset_scope;
  bool isolation = false;
};

// Settings of the self-update plugin. The client tries the endpoints in order, filling in
// "{{target}}" and "{{arch}}"; packages must carry a minisign signature for `pubkey`.
struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a two-line minisign public-key file, 152 characters
};

// The updater's settings of this build (the update server and release key are build settings).
UpdaterConfig updater_config();
// The updater's settings for an update server at `base_url` (scheme and host); no endpoints
// when it is empty: the build names no update server.
UpdaterConfig updater_config(const std::string& base_url);

// Host name of the vendor's download page, a build setting named only in the message that
// automatic updates are not offered for this platform.
inline constexpr std::string_view kDownloadSite = SEEKWELL_DOWNLOAD_SITE;

struct AppContext {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
  std::string_view package_name;
  std::string_view description;
  std::vector<std::string> authors;
  std::string_view frontend_dist;  // folder of the pages at build time, relative to src/
  std::vector<std::string_view> bundle_icons;
  Icon default_window_icon;
  std::array<WindowConfig, 2> windows;  // `main`, then `spotlight`
  SecurityConfig security;
  bool global_script_object;  // the shell's script object is placed in every page
  UpdaterConfig updater;
  const PageStore* pages;
  std::span<const ShellGrant> permissions;

  // The window with `label`, or null.
  const WindowConfig* window(std::string_view label) const;
};

// Assembles the record from the build's constants and embedded files. Throws
// std::runtime_error when an embedded file is damaged.
AppContext build_app_context();

}  // namespace config
