// The global hot key facility: a key combination that reaches the program whatever window has
// the keyboard, and the handler that every registered combination's presses go to.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace desktop {

struct HotKey {
  std::string_view accelerator;  // in GTK's accelerator syntax
  std::string_view label = {};   // as the user reads it in the tray and the pages
  bool operator==(const HotKey& other) const { return accelerator == other.accelerator; }
};

// Alt (the Option key of a Mac keyboard) together with Space, no other modifier.
inline constexpr HotKey kQuickSearchKey{"<Alt>space", "Alt+Space"};

enum class KeyState { kPressed, kReleased };

// Why a key could not be registered. A final error is one no later attempt can mend (the
// display has no global shortcuts at all); any other may pass, as when another program lets
// the key go.
struct RegisterError {
  std::string text;
  bool final = false;
};

class GlobalShortcuts {
 public:
  // Told, on the main thread, that a key the facility held is no longer held, and why (the
  // error a registration of it would give now). The key's texts last only for the call.
  using OnLost = std::function<void(const HotKey& key, const RegisterError& why)>;

  virtual ~GlobalShortcuts() = default;
  // Registers `key` so that its presses reach the facility's handler; why not when it cannot.
  // Main thread only.
  virtual std::optional<RegisterError> register_key(const HotKey& key) = 0;
  // Sets who is told of a held key's loss, replacing the one before. A facility that keeps
  // every key it got until the process ends never tells. Main thread only.
  virtual void when_lost(OnLost on_lost) { (void)on_lost; }
};

}  // namespace desktop
