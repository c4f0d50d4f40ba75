// The tray icon as the rest of the program sees it: a description (id, tooltip, image, menu) that
// a backend turns into an icon of the desktop's tray, and the events that come back from it.
//
// The backend calls the handlers on the main thread. A backend that cannot create an item, the
// menu or the icon answers with an error text; that is the one failure the setup step reports.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tray {

enum class ItemKind { item, check, separator };

struct MenuItem {
  ItemKind kind;
  std::string id;     // empty for a separator
  std::string label;  // empty for a separator
  bool checked = false;
};

struct Image {
  uint32_t width;
  uint32_t height;
  std::vector<uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel
  bool is_template;           // drawn in the tray's own colour from its alpha
};

struct TraySpec {
  std::string id;
  std::string tooltip;
  Image image;
  std::vector<MenuItem> menu;  // top to bottom
  bool menu_on_left_click;
};

// One event of the icon itself (not of its menu).
struct IconEvent {
  enum class Kind { click, double_click, enter, move, leave };
  enum class Button { left, right, middle };
  enum class State { down, up };
  Kind kind;
  Button button = Button::left;
  State state = State::up;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // Sets the mark of the check item `id`; false when there is no such item or it fails.
  virtual bool set_checked(std::string_view id, bool checked) = 0;
  // Sets the label of the item or check item `id`; false when there is no such item.
  virtual bool set_label(std::string_view id, std::string_view label) = 0;
};

struct TrayHandlers {
  std::function<void(const IconEvent&)> on_icon_event;
  std::function<void(TrayIcon& icon, std::string_view item_id)> on_menu;
};

class TrayBackend {
 public:
  virtual ~TrayBackend() = default;
  // The icon, shown until it is destroyed; null with `error` set when an item, the menu or the
  // icon cannot be made.
  virtual std::unique_ptr<TrayIcon> create(const TraySpec& spec, TrayHandlers handlers,
                                           std::string& error) = 0;
};

}  // namespace tray
