// Global hot keys through libkeybinder: a passive key grab on the X11 root window.
//
// Wayland has no such grab, and on X11 a combination that another client (often the window
// manager, which may keep Alt+Space for its window menu) has grabbed cannot be taken: both
// answer with an error and leave the key unregistered (Wayland's for good). keybinder's own
// warning about a failed grab is kept from standard error: the registration says it once. The
// grab reports presses only, so the handler always sees KeyState::kPressed. Main thread only, after GTK is initialised and
// with keybinder's library open (desktop_libraries.h); the object must outlive every grab it
// made (the run keeps it until the process ends).
#pragma once

#include <functional>
#include <optional>
#include <string>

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
  static void pressed(const char* accelerator, void* self);
  Handler handler_;
};

}  // namespace desktop
