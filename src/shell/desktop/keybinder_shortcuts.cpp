#include "shell/desktop/keybinder_shortcuts.h"

#include <string_view>
#include <utility>

#include "shell/desktop/desktop_libraries.h"

namespace desktop {

namespace {

// keybinder reports every failed grab itself, as a GLib warning "Binding '<key>' failed!": one
// line every 2 s while the registration keeps trying. The registration thread says it once, so
// that warning is kept from standard error while keybinder binds; every other message goes on
// to the handler that was there before. Main thread only, like the binding.
class QuietFailedBinding {
 public:
  QuietFailedBinding() { previous = glib().log_set_default_handler(&filter, nullptr); }
  ~QuietFailedBinding() { glib().log_set_default_handler(previous, nullptr); }
  QuietFailedBinding(const QuietFailedBinding&) = delete;
  QuietFailedBinding& operator=(const QuietFailedBinding&) = delete;

 private:
  static void filter(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data) {
    if (message != nullptr && std::string_view(message).starts_with("Binding '")) return;
    previous(domain, level, message, data);
  }
  static inline GLogFunc previous = nullptr;
};

}  // namespace

KeybinderShortcuts::KeybinderShortcuts(Handler handler) : handler_(std::move(handler)) {}

std::optional<std::string> KeybinderShortcuts::unavailable() { return unopened_libraries().keybinder; }

void KeybinderShortcuts::pressed(const char* accelerator, void* self) {
  static_cast<KeybinderShortcuts*>(self)->handler_(HotKey{accelerator}, KeyState::kPressed);
}

std::optional<RegisterError> KeybinderShortcuts::register_key(const HotKey& key) {
  static const bool initialised = (keybinder().init(), true);
  (void)initialised;
  if (!keybinder().supported()) return RegisterError{"global shortcuts need an X11 display (this one is not X11)", true};
  const std::string accelerator(key.accelerator);
  const QuietFailedBinding quiet;
  if (keybinder().bind(accelerator.c_str(), &KeybinderShortcuts::pressed, this)) return std::nullopt;
  return RegisterError{std::string(key.label.empty() ? key.accelerator : key.label) +
                       " could not be grabbed: another program holds it"};
}

}  // namespace desktop
