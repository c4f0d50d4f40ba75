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
// stay it stays right.
//
// Main thread only, after GTK is initialised and with keybinder's library open
// (desktop_libraries.h); the object must outlive every grab it made (the run keeps it until the
// process ends).
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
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

 private:
  // Where the grab of the bound key lies (keybinder_shortcuts.cpp).
  struct Place {
    std::vector<std::array<int, 3>> keys;  // code, group and level of each key that types it
    unsigned modifiers = 0;
    bool operator==(const Place&) const = default;
  };

  static Place place_of(const std::string& accelerator);
  static void pressed(const char* accelerator, void* self);
  void init_following_the_keymap();
  static void keys_changed(void* keymap, void* self);
  bool bind(const std::string& accelerator);

  Handler handler_;
  std::optional<std::string> bound_;  // the accelerator held, once a grab succeeded
  Place place_;                       // where its grab lies
};

}  // namespace desktop
