#include "shell/desktop/keybinder_shortcuts.h"

#include <array>
#include <string_view>
#include <vector>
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

GdkKeymap* default_keymap() { return gtk().gdk_keymap_get_for_display(gtk().gdk_display_get_default()); }

// The keymap's handler of "keys-changed" that is connected with no data, or 0.
gulong data_less_keys_changed_handler(GdkKeymap* keymap) {
  const guint signal = glib().signal_lookup("keys-changed", gtk().gdk_keymap_get_type());
  return glib().signal_handler_find(keymap, GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA), signal, 0,
                                    nullptr, nullptr, nullptr);
}

}  // namespace

KeybinderShortcuts::KeybinderShortcuts(Handler handler) : handler_(std::move(handler)) {}

std::optional<std::string> KeybinderShortcuts::unavailable() { return unopened_libraries().keybinder; }

void KeybinderShortcuts::pressed(const char* accelerator, void* self) {
  static_cast<KeybinderShortcuts*>(self)->handler_(HotKey{accelerator}, KeyState::kPressed);
}

KeybinderShortcuts::Place KeybinderShortcuts::place_of(const std::string& accelerator) {
  GdkKeymap* const keymap = default_keymap();
  guint keyval = 0;
  GdkModifierType modifiers{};
  gtk().accelerator_parse(accelerator.c_str(), &keyval, &modifiers);
  gtk().gdk_keymap_map_virtual_modifiers(keymap, &modifiers);
  Place place;
  place.modifiers = modifiers;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gtk().gdk_keymap_get_entries_for_keyval(keymap, keyval, &keys, &count)) {
    for (gint i = 0; i < count; ++i) place.keys.push_back({static_cast<int>(keys[i].keycode), keys[i].group, keys[i].level});
    glib().free(keys);
  }
  return place;
}

// Sets keybinder up with its handler of keymap changes blocked and this object's in its place.
// Where keybinder's handler cannot be told apart (another one without data was there before),
// keybinder keeps its own way.
void KeybinderShortcuts::init_following_the_keymap() {
  GdkKeymap* const keymap = default_keymap();
  // keybinder connects its handler with no data; one that was there before is not its own.
  const bool unknown_before = data_less_keys_changed_handler(keymap) != 0;
  keybinder().init();
  if (unknown_before) return;
  if (const gulong regrab_all = data_less_keys_changed_handler(keymap)) {
    glib().signal_handler_block(keymap, regrab_all);
    signal_connect(keymap, "keys-changed", G_CALLBACK(&KeybinderShortcuts::keys_changed), this);
  }
}

// GDK's "keys-changed": the key is grabbed again only when its grab would lie elsewhere now; a
// new grab that fails is the key's loss.
void KeybinderShortcuts::keys_changed(void*, void* self) {
  auto& shortcuts = *static_cast<KeybinderShortcuts*>(self);
  if (!shortcuts.bound_ || place_of(shortcuts.bound_->accelerator) == shortcuts.bound_->place) return;
  const Bound was = *std::exchange(shortcuts.bound_, std::nullopt);
  keybinder().unbind_all(was.accelerator.c_str());
  const HotKey key{was.accelerator, was.label};
  const std::optional<RegisterError> lost = shortcuts.grab(key);
  if (lost && shortcuts.on_lost_) shortcuts.on_lost_(key, *lost);
}

// Grabs `key` through keybinder, quietly, and notes where its grab lies; why not when it failed.
std::optional<RegisterError> KeybinderShortcuts::grab(const HotKey& key) {
  const std::string accelerator(key.accelerator);
  const QuietFailedBinding quiet;
  if (!keybinder().bind(accelerator.c_str(), &KeybinderShortcuts::pressed, this))
    return RegisterError{std::string(key.label.empty() ? key.accelerator : key.label) +
                         " could not be grabbed: another program holds it"};
  bound_ = Bound{accelerator, std::string(key.label), place_of(accelerator)};
  return std::nullopt;
}

std::optional<RegisterError> KeybinderShortcuts::register_key(const HotKey& key) {
  static const bool initialised = (init_following_the_keymap(), true);  // keybinder is set up once
  (void)initialised;
  if (!keybinder().supported()) return RegisterError{"global shortcuts need an X11 display (this one is not X11)", true};
  return grab(key);
}

}  // namespace desktop
