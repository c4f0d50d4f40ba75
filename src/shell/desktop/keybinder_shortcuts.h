// Global hot keys through libkeybinder: a passive key grab on the X11 root window.
//
// Wayland has no such grab, and on X11 a combination that another client (often the window
// manager, which may keep Alt+Space for its window menu) has grabbed cannot be taken: both
// answer with an error and leave the key unregistered (Wayland's for good). keybinder's own
// warning about a failed grab is kept from standard error: the registration says it once. The
// grab reports presses only, so the handler always sees KeyState::kPressed.
//
// keybinder lets go of every key it holds and grabs it again whenever GDK reports a keymap
// change, and GDK reports one each time another keyboard device starts typing (XKB's new-
// keyboard notice: a second keyboard, an on-screen keyboard, a tool typing through XTEST), even
// when every key stays where it was. A press that reaches the X server between the release and
// the new grab (often the very press whose first key made the change) then goes to the focused
// window instead and is lost: the first Alt+Space of a session could open nothing. So
// keybinder's handler is kept blocked, and the key is grabbed again only when the keys that type
// it or the modifiers it needs have moved; the grab is by key code and modifiers, so while they
// stay it stays right. When that new grab fails (another program took the combination
// meanwhile), the key is lost: whoever when_lost names is told, with the error a registration
// would give, and may register it again.
//
// Main thread only, after GTK is initialised and with keybinder's library open
// (desktop_libraries.h); the object must outlive every grab it made (the run keeps it until the
// process ends).
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/desktop/hot_key.h"

namespace desktop {

class KeybinderShortcuts final : public GlobalShortcuts {
 public:
  using Handler = std::function<void(const HotKey& key, KeyState state)>;
  explicit KeybinderShortcuts(Handler handler);

  // Why there can be no global shortcuts: the loader's text when keybinder's library could not
  // be opened; none when it was.
  static std::optional<std::string> unavailable();

  std::optional<RegisterError> register_key(const HotKey& key) override;
  void when_lost(OnLost on_lost) override { on_lost_ = std::move(on_lost); }

 private:
  // Where the grab of the bound key lies (keybinder_shortcuts.cpp).
  struct Place {
    std::vector<std::array<int, 3>> keys;  // code, group and level of each key that types it
    unsigned modifiers = 0;
    bool operator==(const Place&) const = default;
  };

  // The key held, in texts of its own, and where its grab lies.
  struct Bound {
    std::string accelerator;
    std::string label;
    Place place;
  };

  static Place place_of(const std::string& accelerator);
  static void pressed(const char* accelerator, void* self);
  void init_following_the_keymap();
  static void keys_changed(void* keymap, void* self);
  std::optional<RegisterError> grab(const HotKey& key);

  Handler handler_;
  OnLost on_lost_;
  std::optional<Bound> bound_;  // once a grab succeeded, until it is let go
};

}  // namespace desktop
