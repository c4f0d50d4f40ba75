/*
 * Holds the shell's compiled grant table and maps window labels to bits. It answers whether a
 * command may run in a window by scanning a table for the exact command name. shell_permissions
 * hands out the compiled table as a span. shell_command_allowed accepts any table. Every entry in
 * the compiled table is granted to both windows.
 */
#include "app/config/permissions.h"

namespace config {
namespace {

// Names are matched exactly and case-sensitively, and the first entry with a given name decides. A
// command missing here is refused for every window. Nothing matches by prefix or wildcard, so
// adding a group means listing each of its commands one by one.
constexpr ShellGrant kGrants[] = {
    // application (8)
    {"shell:app|name", kBothWindows},
    {"shell:app|version", kBothWindows},
    {"shell:app|identifier", kBothWindows},
    {"shell:app|shell_version", kBothWindows},
    {"shell:app|bundle_type", kBothWindows},
    {"shell:app|register_listener", kBothWindows},
    {"shell:app|remove_listener", kBothWindows},
    {"shell:app|supports_multiple_windows", kBothWindows},
    // events (4)
    {"shell:event|listen", kBothWindows},
    {"shell:event|unlisten", kBothWindows},
    {"shell:event|emit", kBothWindows},
    {"shell:event|emit_to", kBothWindows},
    // images (5)
    {"shell:image|new", kBothWindows},
    {"shell:image|from_bytes", kBothWindows},
    {"shell:image|from_path", kBothWindows},
    {"shell:image|rgba", kBothWindows},
    {"shell:image|size", kBothWindows},
    // menus (22)
    {"shell:menu|new", kBothWindows},
    {"shell:menu|create_default", kBothWindows},
    {"shell:menu|append", kBothWindows},
    {"shell:menu|prepend", kBothWindows},
    {"shell:menu|insert", kBothWindows},
    {"shell:menu|remove", kBothWindows},
    {"shell:menu|remove_at", kBothWindows},
    {"shell:menu|items", kBothWindows},
    {"shell:menu|get", kBothWindows},
    {"shell:menu|popup", kBothWindows},
    {"shell:menu|set_as_app_menu", kBothWindows},
    {"shell:menu|set_as_window_menu", kBothWindows},
    {"shell:menu|set_as_help_menu", kBothWindows},
    {"shell:menu|set_as_windows_menu", kBothWindows},
    {"shell:menu|text", kBothWindows},
    {"shell:menu|set_text", kBothWindows},
    {"shell:menu|is_enabled", kBothWindows},
    {"shell:menu|set_enabled", kBothWindows},
    {"shell:menu|set_accelerator", kBothWindows},
    {"shell:menu|is_checked", kBothWindows},
    {"shell:menu|set_checked", kBothWindows},
    {"shell:menu|set_icon", kBothWindows},
    // paths (8)
    {"shell:path|resolve_directory", kBothWindows},
    {"shell:path|resolve", kBothWindows},
    {"shell:path|normalize", kBothWindows},
    {"shell:path|join", kBothWindows},
    {"shell:path|dirname", kBothWindows},
    {"shell:path|extname", kBothWindows},
    {"shell:path|basename", kBothWindows},
    {"shell:path|is_absolute", kBothWindows},
    // resources (1)
    {"shell:resources|close", kBothWindows},
    // tray (12)
    {"shell:tray|new", kBothWindows},
    {"shell:tray|get_by_id", kBothWindows},
    {"shell:tray|remove_by_id", kBothWindows},
    {"shell:tray|set_icon", kBothWindows},
    {"shell:tray|set_icon_as_template", kBothWindows},
    {"shell:tray|set_icon_with_as_template", kBothWindows},
    {"shell:tray|set_menu", kBothWindows},
    {"shell:tray|set_show_menu_on_left_click", kBothWindows},
    {"shell:tray|set_temp_dir_path", kBothWindows},
    {"shell:tray|set_title", kBothWindows},
    {"shell:tray|set_tooltip", kBothWindows},
    {"shell:tray|set_visible", kBothWindows},
    // webviews (4)
    {"shell:webview|get_all_webviews", kBothWindows},
    {"shell:webview|webview_position", kBothWindows},
    {"shell:webview|webview_size", kBothWindows},
    {"shell:webview|toggle_devtools", kBothWindows},
    // windows (28)
    {"shell:window|get_all_windows", kBothWindows},
    {"shell:window|scale_factor", kBothWindows},
    {"shell:window|inner_position", kBothWindows},
    {"shell:window|outer_position", kBothWindows},
    {"shell:window|inner_size", kBothWindows},
    {"shell:window|outer_size", kBothWindows},
    {"shell:window|is_fullscreen", kBothWindows},
    {"shell:window|is_minimized", kBothWindows},
    {"shell:window|is_maximized", kBothWindows},
    {"shell:window|is_focused", kBothWindows},
    {"shell:window|is_decorated", kBothWindows},
    {"shell:window|is_resizable", kBothWindows},
    {"shell:window|is_maximizable", kBothWindows},
    {"shell:window|is_minimizable", kBothWindows},
    {"shell:window|is_closable", kBothWindows},
    {"shell:window|is_visible", kBothWindows},
    {"shell:window|is_enabled", kBothWindows},
    {"shell:window|is_always_on_top", kBothWindows},
    {"shell:window|title", kBothWindows},
    {"shell:window|theme", kBothWindows},
    {"shell:window|current_monitor", kBothWindows},
    {"shell:window|primary_monitor", kBothWindows},
    {"shell:window|available_monitors", kBothWindows},
    {"shell:window|monitor_from_point", kBothWindows},
    {"shell:window|cursor_position", kBothWindows},
    {"shell:window|activity_name", kBothWindows},
    {"shell:window|scene_identifier", kBothWindows},
    {"shell:window|toggle_maximize", kBothWindows},
    // updater (4)
    {"shell:updater|check", kBothWindows},
    {"shell:updater|download", kBothWindows},
    {"shell:updater|install", kBothWindows},
    {"shell:updater|download_and_install", kBothWindows},
};

// Labels are compared exactly, so "Main" gets 0. Any unknown label, including the empty one, also
// gets 0. Zero ANDs to zero against every grant, so such a window is refused even for commands
// that are in the table.
unsigned window_bit(std::string_view label) {
  if (label == "main") return kMainWindow;
  if (label == "spotlight") return kSpotlightWindow;
  return 0;
}

}  // namespace

// Only the prefix is checked: "shell:" alone or "shell:anything" counts, while "Shell:x" does not.
// Whether a name belongs to the shell therefore does not depend on the name being in the table.
bool is_shell_command(std::string_view name) { return name.starts_with(kShellCommandPrefix); }

// The span views the static array, so it stays valid for the whole run and needs no copy.
std::span<const ShellGrant> shell_permissions() { return kGrants; }

bool shell_command_allowed(std::span<const ShellGrant> table, std::string_view command,
                           std::string_view window) {
  // The bit is computed once before the scan. For example, "spotlight" gives 2, and a kBothWindows
  // grant (3) ANDed with 2 gives 2, so the command is allowed.
  unsigned bit = window_bit(window);
  for (const ShellGrant& grant : table) {
    // The scan returns at the first name match whatever the bit result, so a later entry with the
    // same name is never consulted.
    if (grant.command == command) return (grant.windows & bit) != 0;
  }
  // If no entry has this name, the command is refused. This includes an empty command or an empty
  // table.
  return false;
}

}  // namespace config
