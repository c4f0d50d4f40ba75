// Seekwell's tray icon: its description and its two handlers.
//
// Menu, top to bottom: "sl_show" (quick search), "sl_open" (main window), separator, "sl_login"
// (check item showing the login item's status), separator, "sl_quit". No item has an
// accelerator; the hot-key text in the first label ("Alt+Space", the key as Linux names it) is
// only text, and it goes when the key cannot be had. The "sl_login" mark always shows what the login item reports after a change, never
// what was asked for.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "features/login_item/login_item.h"
#include "app/tray/tray.h"

namespace tray {

inline constexpr std::string_view kTrayId = "seekwell-tray";
inline constexpr std::string_view kTooltip = "Seekwell \u2014 quick search";
inline constexpr std::string_view kShowId = "sl_show";
inline constexpr std::string_view kOpenId = "sl_open";
inline constexpr std::string_view kLoginId = "sl_login";
inline constexpr std::string_view kQuitId = "sl_quit";

// What the tray asks of the rest of the program; all called on the main thread.
struct TrayActions {
  std::function<void()> toggle_spotlight;
  std::function<void()> show_main;
  std::function<void()> quit;  // exit with status 0 through the shell's exit path
  login_item::ServiceLookup login_service = login_item::service;
};

// The quick-search item's label: "Quick Search   Alt+Space" while the hot key may work (it is held,
// or no answer has come yet), "Quick Search" once it cannot be had, so that the item never
// promises keys whose presses go to another program.
std::string quick_search_label(bool key_held);

// Shows in the menu whether the hot key is held (quick_search_label).
void show_hot_key(TrayIcon& icon, bool key_held);

// The icon's description, with the "sl_login" mark set to `login_enabled`.
TraySpec tray_spec(bool login_enabled);

// A release of the left button toggles the quick-search panel; every other event is ignored.
void tray_event_handler(const TrayActions& actions, const IconEvent& event);

// Acts on the activated item `item_id`; unknown ids do nothing.
void tray_menu_handler(const TrayActions& actions, TrayIcon& icon, std::string_view item_id);

// Creates the icon through `backend` with both handlers; null with `error` set on failure.
std::unique_ptr<TrayIcon> build_tray(TrayBackend& backend, const TrayActions& actions, bool login_enabled,
                                     std::string& error);

}  // namespace tray
