// The system's GLib and GObject, GTK 3 (with GDK and gdk-pixbuf), keybinder and AppIndicator,
// opened when a display is there.
//
// Like WebKitGTK (webkit_library.h), the program does not link them: they and the fifty-odd
// libraries they bring took about half the start of a run without a display, which never uses
// them. open_display (gtk_loop.h) opens them on the main thread, before GTK is initialised and
// so before any window, tray, hot key or folder chooser exists; the tables are read-only
// afterwards, on whichever thread runs GTK. The program stays one file, which is what the
// self-update replaces; the libraries are the system's, the same ones the build compiles
// against, and the tables' types come from their headers. GLib and GObject too are used only by
// the desktop (its main loop, signals, the tray's objects), so they are opened first, with the
// others.
//
// GTK's cast macros (GTK_WINDOW(x) and the like) call the library's type functions and GObject's
// cast check directly, so the casts go through checked_cast with both from the tables instead;
// g_signal_connect, a macro, is glib().signal_connect_data with no closure data and no flags.
//
// Without GTK a run goes on as one without a display; without keybinder it has no global hot
// key, and without the indicator no tray (unopened_libraries says why).
#pragma once

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <keybinder.h>
#include <libayatana-appindicator/app-indicator.h>

#include <optional>
#include <string>

namespace desktop {

// The functions of GLib and GObject that the desktop calls, named without their "g_".
struct Glib {
  decltype(&::g_free) free;
  decltype(&::g_get_prgname) get_prgname;
  decltype(&::g_set_prgname) set_prgname;
  decltype(&::g_get_user_cache_dir) get_user_cache_dir;
  decltype(&::g_get_user_data_dir) get_user_data_dir;
  decltype(&::g_idle_add_full) idle_add_full;
  decltype(&::g_idle_source_new) idle_source_new;
  decltype(&::g_main_context_default) main_context_default;
  decltype(&::g_main_context_iteration) main_context_iteration;
  decltype(&::g_main_context_wakeup) main_context_wakeup;
  decltype(&::g_main_loop_new) main_loop_new;
  decltype(&::g_main_loop_quit) main_loop_quit;
  decltype(&::g_main_loop_run) main_loop_run;
  decltype(&::g_source_attach) source_attach;
  decltype(&::g_source_set_callback) source_set_callback;
  decltype(&::g_source_set_priority) source_set_priority;
  decltype(&::g_source_unref) source_unref;
  decltype(&::g_unix_signal_add) unix_signal_add;
  decltype(&::g_object_ref_sink) object_ref_sink;
  decltype(&::g_object_unref) object_unref;
  decltype(&::g_signal_connect_data) signal_connect_data;
  decltype(&::g_signal_handler_disconnect) signal_handler_disconnect;
  decltype(&::g_signal_lookup) signal_lookup;
  decltype(&::g_signal_handler_find) signal_handler_find;
  decltype(&::g_signal_handler_block) signal_handler_block;
  decltype(&::g_log_writer_default) log_writer_default;
  decltype(&::g_log_set_writer_func) log_set_writer_func;
  decltype(&::g_type_check_instance_cast) type_check_instance_cast;
  decltype(&::g_type_register_static) type_register_static;
  decltype(&::g_object_new) object_new;
  decltype(&::g_object_set) object_set;
  decltype(&::g_object_set_data) object_set_data;
  decltype(&::g_object_get_data) object_get_data;
  decltype(&::g_log_set_default_handler) log_set_default_handler;
};

// The functions of GTK's tray icon for the XEmbed system tray, named without their
// "gtk_status_icon_". It is deprecated in favour of the indicators; the program uses it only
// where the indicator itself falls back to one (indicator_tray.cpp).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
struct StatusIcon {
  decltype(&::gtk_status_icon_new_from_file) new_from_file;
  decltype(&::gtk_status_icon_set_tooltip_text) set_tooltip_text;
  decltype(&::gtk_status_icon_set_title) set_title;
  decltype(&::gtk_status_icon_set_visible) set_visible;
};
#pragma GCC diagnostic pop

// The functions of GTK, GDK and gdk-pixbuf that the program calls: GTK's named without their
// "gtk_", GDK's and gdk-pixbuf's in full.
struct Gtk {
  decltype(&::gtk_disable_setlocale) disable_setlocale;
  decltype(&::gtk_init_check) init_check;
  decltype(&::gtk_settings_get_default) settings_get_default;

  decltype(&::gtk_widget_get_type) widget_get_type;
  decltype(&::gtk_window_get_type) window_get_type;
  decltype(&::gtk_container_get_type) container_get_type;
  decltype(&::gtk_menu_get_type) menu_get_type;
  decltype(&::gtk_menu_shell_get_type) menu_shell_get_type;
  decltype(&::gtk_menu_item_get_type) menu_item_get_type;
  decltype(&::gtk_check_menu_item_get_type) check_menu_item_get_type;
  decltype(&::gtk_file_chooser_get_type) file_chooser_get_type;
  decltype(&::gtk_style_provider_get_type) style_provider_get_type;

  decltype(&::gtk_widget_show) widget_show;
  decltype(&::gtk_widget_show_all) widget_show_all;
  decltype(&::gtk_widget_hide) widget_hide;
  decltype(&::gtk_widget_realize) widget_realize;
  decltype(&::gtk_widget_destroy) widget_destroy;
  decltype(&::gtk_widget_get_visible) widget_get_visible;
  decltype(&::gtk_widget_get_window) widget_get_window;
  decltype(&::gtk_widget_get_display) widget_get_display;
  decltype(&::gtk_widget_get_screen) widget_get_screen;
  decltype(&::gtk_widget_get_scale_factor) widget_get_scale_factor;
  decltype(&::gtk_widget_set_visual) widget_set_visual;
  decltype(&::gtk_widget_set_app_paintable) widget_set_app_paintable;
  decltype(&::gtk_widget_set_size_request) widget_set_size_request;
  decltype(&::gtk_container_add) container_add;
  decltype(&::gtk_widget_get_style_context) widget_get_style_context;
  decltype(&::gtk_style_context_add_provider) style_context_add_provider;
  decltype(&::gtk_css_provider_new) css_provider_new;
  decltype(&::gtk_css_provider_load_from_data) css_provider_load_from_data;

  decltype(&::gtk_window_new) window_new;
  decltype(&::gtk_window_set_title) window_set_title;
  decltype(&::gtk_window_set_default_size) window_set_default_size;
  decltype(&::gtk_window_set_geometry_hints) window_set_geometry_hints;
  decltype(&::gtk_window_set_resizable) window_set_resizable;
  decltype(&::gtk_window_set_decorated) window_set_decorated;
  decltype(&::gtk_window_set_keep_above) window_set_keep_above;
  decltype(&::gtk_window_set_skip_taskbar_hint) window_set_skip_taskbar_hint;
  decltype(&::gtk_window_set_skip_pager_hint) window_set_skip_pager_hint;
  decltype(&::gtk_window_set_position) window_set_position;
  decltype(&::gtk_window_set_focus_on_map) window_set_focus_on_map;
  decltype(&::gtk_window_set_accept_focus) window_set_accept_focus;
  decltype(&::gtk_window_set_deletable) window_set_deletable;
  decltype(&::gtk_window_get_size) window_get_size;
  decltype(&::gtk_window_move) window_move;
  decltype(&::gtk_window_deiconify) window_deiconify;
  decltype(&::gtk_window_present) window_present;

  decltype(&::gtk_menu_new) menu_new;
  decltype(&::gtk_menu_popup_at_pointer) menu_popup_at_pointer;
  decltype(&::gtk_menu_shell_append) menu_shell_append;
  decltype(&::gtk_menu_item_new_with_label) menu_item_new_with_label;
  decltype(&::gtk_menu_item_set_label) menu_item_set_label;
  decltype(&::gtk_separator_menu_item_new) separator_menu_item_new;
  decltype(&::gtk_check_menu_item_new_with_label) check_menu_item_new_with_label;
  decltype(&::gtk_check_menu_item_set_active) check_menu_item_set_active;

  decltype(&::gtk_file_chooser_dialog_new) file_chooser_dialog_new;
  decltype(&::gtk_file_chooser_get_filename) file_chooser_get_filename;

  decltype(&::gdk_display_get_monitor_at_window) gdk_display_get_monitor_at_window;
  decltype(&::gdk_display_get_primary_monitor) gdk_display_get_primary_monitor;
  decltype(&::gdk_display_get_default) gdk_display_get_default;
  decltype(&::gdk_keymap_get_type) gdk_keymap_get_type;
  decltype(&::gdk_keymap_get_for_display) gdk_keymap_get_for_display;
  decltype(&::gdk_keymap_get_entries_for_keyval) gdk_keymap_get_entries_for_keyval;
  decltype(&::gdk_keymap_map_virtual_modifiers) gdk_keymap_map_virtual_modifiers;
  decltype(&::gtk_accelerator_parse) accelerator_parse;
  decltype(&::gdk_monitor_get_geometry) gdk_monitor_get_geometry;
  decltype(&::gdk_monitor_get_scale_factor) gdk_monitor_get_scale_factor;
  decltype(&::gdk_screen_get_rgba_visual) gdk_screen_get_rgba_visual;
  decltype(&::gdk_screen_is_composited) gdk_screen_is_composited;
  decltype(&::gdk_window_get_frame_extents) gdk_window_get_frame_extents;

  decltype(&::gdk_pixbuf_new_from_data) gdk_pixbuf_new_from_data;
  decltype(&::gdk_pixbuf_save_to_buffer) gdk_pixbuf_save_to_buffer;

  StatusIcon status_icon;
};

// keybinder's functions, named without their "keybinder_".
struct Keybinder {
  decltype(&::keybinder_init) init;
  decltype(&::keybinder_supported) supported;
  decltype(&::keybinder_bind) bind;
  decltype(&::keybinder_unbind_all) unbind_all;
};

// AppIndicator's functions, named without their "app_indicator_".
struct Indicator {
  decltype(&::app_indicator_get_type) get_type;
  decltype(&::app_indicator_set_title) set_title;
  decltype(&::app_indicator_set_menu) set_menu;
  decltype(&::app_indicator_set_secondary_activate_target) set_secondary_activate_target;
  decltype(&::app_indicator_set_status) set_status;
};

// Why each library is not open: the loader's text, or "not opened yet"; none for one that is.
struct Unopened {
  std::optional<std::string> gtk;  // GLib's and GObject's reason too: GTK is built on them
  std::optional<std::string> keybinder;
  std::optional<std::string> indicator;  // keybinder and the indicator are tried only with GTK
};

// Opens the libraries and fills their tables, on the first call only; on the main thread before
// GTK is initialised.
void open_desktop_libraries();

// What is not open (above).
const Unopened& unopened_libraries();

// The tables; each only once its library is open.
const Glib& glib();
const Gtk& gtk();
const Keybinder& keybinder();
const Indicator& indicator();

// GObject's checked cast, as GTK_WINDOW(x) and the like make it, with the type function taken
// from a table: checked_cast<GtkWindow>(widget, gtk().window_get_type).
template <typename To, typename From>
To* checked_cast(From* object, GType (*get_type)()) {
  return static_cast<To*>(static_cast<void*>(
      glib().type_check_instance_cast(reinterpret_cast<GTypeInstance*>(object), get_type())));
}

// g_signal_connect through the table.
template <typename Instance>
gulong signal_connect(Instance* instance, const char* signal, GCallback handler, gpointer data) {
  return glib().signal_connect_data(instance, signal, handler, data, nullptr, GConnectFlags(0));
}

}  // namespace desktop
