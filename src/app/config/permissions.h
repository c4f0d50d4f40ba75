// The permission table of the shell's own commands.
//
// Pages reach two kinds of commands through the bridge: the program's own commands, which go to
// the command dispatcher and which both windows may call without any table, and the shell's
// commands, named "shell:<group>|<command>", which the shell runs only when this table grants
// them to the calling window. The table is fixed when the program is built: 96 commands in ten
// groups, each granted to both windows, none denied and none scoped. Nothing that shows, hides,
// moves, resizes, focuses or closes a window is granted (the maximize toggle aside), and nothing
// of launch at login or the global shortcut: those belong to the back end alone.
#pragma once

#include <span>
#include <string_view>

namespace config {

// Windows a grant applies to, matched by window label.
enum WindowSet : unsigned {
  kMainWindow = 1u << 0,       // label "main"
  kSpotlightWindow = 1u << 1,  // label "spotlight"
  kBothWindows = kMainWindow | kSpotlightWindow,
};

struct ShellGrant {
  std::string_view command;  // full name, "shell:window|is_visible"
  WindowSet windows;
};

inline constexpr std::string_view kShellCommandPrefix = "shell:";

// True for names in the shell's namespace ("shell:" followed by anything).
bool is_shell_command(std::string_view name);

// The table compiled into this program.
std::span<const ShellGrant> shell_permissions();

// True when `table` grants `command` to the window labelled `window`. Unknown labels (and the
// empty one) match no grant.
bool shell_command_allowed(std::span<const ShellGrant> table, std::string_view command,
                           std::string_view window);

}  // namespace config
