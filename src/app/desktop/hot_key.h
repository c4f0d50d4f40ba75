// The global hot key facility: a key combination that reaches the program whatever window has
// the keyboard, and the handler that every registered combination's presses go to.
#pragma once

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
  virtual ~GlobalShortcuts() = default;
  // Registers `key` so that its presses reach the facility's handler; why not when it cannot.
  // Main thread only.
  virtual std::optional<RegisterError> register_key(const HotKey& key) = 0;
};

}  // namespace desktop
