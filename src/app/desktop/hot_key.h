// The global hot key facility: a key combination that reaches the program whatever window has
// the keyboard, and the handler that every registered combination's presses go to.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace desktop {

struct HotKey {
  std::string_view accelerator;  // in GTK's accelerator syntax
  bool operator==(const HotKey&) const = default;
};

// Alt (the Option key of a Mac keyboard) together with Space, no other modifier.
inline constexpr HotKey kQuickSearchKey{"<Alt>space"};

enum class KeyState { kPressed, kReleased };

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // Registers `key` so that its presses reach the facility's handler; the facility's error text
  // when it cannot. Main thread only.
  virtual std::optional<std::string> register_key(const HotKey& key) = 0;
};

}  // namespace desktop
