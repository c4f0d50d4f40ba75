/*
 * Describes the tray icon and its menu and routes their events. build_tray passes tray_spec's
 * description to the backend along with two handlers, each holding its own copy of the actions.
 * One handler toggles quick search on a left-button release; the other acts on menu item ids.
 */
#include "features/tray/tray_menu.h"

#include <utility>

#include "app/desktop/hot_key.h"
#include "features/tray/glyph.h"

namespace tray {

std::string quick_search_label(bool key_held) {
  return key_held ? "Quick Search   " + std::string(desktop::kQuickSearchKey.label) : "Quick Search";
}

void show_hot_key(TrayIcon& icon, bool key_held) { icon.set_label(kShowId, quick_search_label(key_held)); }

TraySpec tray_spec(bool login_enabled) {
  Glyph glyph = tray_glyph_rgba();
  // The first label assumes the hot key is held until show_hot_key says otherwise. With
  // menu_on_left_click false, the left click is handled by tray_event_handler.
  return TraySpec{
      .id = std::string(kTrayId),
      .tooltip = std::string(kTooltip),
      .image = Image{glyph.width, glyph.height, std::move(glyph.rgba), false},
      .menu =
          {
              {ItemKind::item, std::string(kShowId), quick_search_label(true)},
              {ItemKind::item, std::string(kOpenId), "Open Seekwell"},
              {ItemKind::separator, "", ""},
              {ItemKind::check, std::string(kLoginId), "Launch at Login", login_enabled},
              {ItemKind::separator, "", ""},
              {ItemKind::item, std::string(kQuitId), "Quit Seekwell"},
          },
      .menu_on_left_click = false,
  };
}

void tray_event_handler(const TrayActions& actions, const IconEvent& event) {
  if (event.kind == IconEvent::Kind::click && event.button == IconEvent::Button::left &&
      event.state == IconEvent::State::up) {
    actions.toggle_spotlight();
  }
}

void tray_menu_handler(const TrayActions& actions, TrayIcon& icon, std::string_view item_id) {
  if (item_id == kShowId) {
    actions.toggle_spotlight();
  } else if (item_id == kOpenId) {
    actions.show_main();
  } else if (item_id == kLoginId) {
    // Sets the opposite of the state the login item reports, then reads it again, so the mark
    // shows the reported outcome rather than the request.
    login_item::set(!login_item::is_enabled(actions.login_service), actions.login_service);
    icon.set_checked(kLoginId, login_item::is_enabled(actions.login_service));
  } else if (item_id == kQuitId) {
    actions.quit();
  }
}

std::unique_ptr<TrayIcon> build_tray(TrayBackend& backend, const TrayActions& actions, bool login_enabled,
                                     std::string& error) {
  TrayHandlers handlers{
      .on_icon_event = [actions](const IconEvent& event) { tray_event_handler(actions, event); },
      .on_menu = [actions](TrayIcon& icon, std::string_view id) { tray_menu_handler(actions, icon, id); },
  };
  return backend.create(tray_spec(login_enabled), std::move(handlers), error);
}

}  // namespace tray
