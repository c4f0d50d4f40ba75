#include "shell/desktop/keybinder_shortcuts.h"

#include <utility>

#include "shell/desktop/desktop_libraries.h"

namespace desktop {

KeybinderShortcuts::KeybinderShortcuts(Handler handler) : handler_(std::move(handler)) {}

std::optional<std::string> KeybinderShortcuts::unavailable() { return unopened_libraries().keybinder; }

void KeybinderShortcuts::pressed(const char* accelerator, void* self) {
  static_cast<KeybinderShortcuts*>(self)->handler_(HotKey{accelerator}, KeyState::kPressed);
}

std::optional<std::string> KeybinderShortcuts::register_key(const HotKey& key) {
  static const bool initialised = (keybinder().init(), true);
  (void)initialised;
  if (!keybinder().supported()) return "global shortcuts need an X11 display (this one is not X11)";
  const std::string accelerator(key.accelerator);
  if (keybinder().bind(accelerator.c_str(), &KeybinderShortcuts::pressed, this)) return std::nullopt;
  return accelerator + " could not be grabbed: another program holds it";
}

}  // namespace desktop
