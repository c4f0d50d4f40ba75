#include "shell/desktop/desktop_libraries.h"

#include "base/shared_library.h"

namespace desktop {

namespace {

// The shared libraries of the APIs the build compiles against, by the sonames the build read from
// them (cmake/opened_libraries.cmake). dlsym on GTK's finds GDK's and gdk-pixbuf's functions
// too: they come with it.
constexpr const char* kGtkLibrary = SEEKWELL_GTK_SONAME;
// dlsym on GObject's finds GLib's functions too: GObject is built on it.
constexpr const char* kGobjectLibrary = SEEKWELL_GOBJECT_SONAME;
constexpr const char* kKeybinderLibrary = SEEKWELL_KEYBINDER_SONAME;
constexpr const char* kIndicatorLibrary = SEEKWELL_INDICATOR_SONAME;

constexpr const char* kNotYet = "not opened yet";

Glib glib_table;
Gtk gtk_table;
Keybinder keybinder_table;
Indicator indicator_table;
Unopened unopened{kNotYet, kNotYet, kNotYet};
bool tried = false;

void look_up_glib(platform::SharedLibrary& library, Glib& found) {
#define SEEKWELL_GLIB(field) library.look_up("g_" #field, found.field)
  SEEKWELL_GLIB(free);
  SEEKWELL_GLIB(get_prgname);
  SEEKWELL_GLIB(set_prgname);
  SEEKWELL_GLIB(get_user_cache_dir);
  SEEKWELL_GLIB(get_user_data_dir);
  SEEKWELL_GLIB(idle_add_full);
  SEEKWELL_GLIB(idle_source_new);
  SEEKWELL_GLIB(main_context_default);
  SEEKWELL_GLIB(main_context_iteration);
  SEEKWELL_GLIB(main_context_wakeup);
  SEEKWELL_GLIB(main_loop_new);
  SEEKWELL_GLIB(main_loop_quit);
  SEEKWELL_GLIB(main_loop_run);
  SEEKWELL_GLIB(source_attach);
  SEEKWELL_GLIB(source_set_callback);
  SEEKWELL_GLIB(source_set_priority);
  SEEKWELL_GLIB(source_unref);
  SEEKWELL_GLIB(unix_signal_add);
  SEEKWELL_GLIB(object_ref_sink);
  SEEKWELL_GLIB(object_unref);
  SEEKWELL_GLIB(signal_connect_data);
  SEEKWELL_GLIB(signal_handler_disconnect);
  SEEKWELL_GLIB(signal_lookup);
  SEEKWELL_GLIB(signal_handler_find);
  SEEKWELL_GLIB(signal_handler_block);
  SEEKWELL_GLIB(log_writer_default);
  SEEKWELL_GLIB(log_set_writer_func);
  SEEKWELL_GLIB(type_check_instance_cast);
  SEEKWELL_GLIB(type_register_static);
  SEEKWELL_GLIB(object_new);
  SEEKWELL_GLIB(object_set);
  SEEKWELL_GLIB(object_set_data);
  SEEKWELL_GLIB(object_get_data);
  SEEKWELL_GLIB(log_set_default_handler);
#undef SEEKWELL_GLIB
}

void look_up_gtk(platform::SharedLibrary& library, Gtk& found) {
#define SEEKWELL_GTK(field) library.look_up("gtk_" #field, found.field)
#define SEEKWELL_IN_FULL(field) library.look_up(#field, found.field)
  SEEKWELL_GTK(disable_setlocale);
  SEEKWELL_GTK(init_check);
  SEEKWELL_GTK(settings_get_default);

  SEEKWELL_GTK(widget_get_type);
  SEEKWELL_GTK(window_get_type);
  SEEKWELL_GTK(container_get_type);
  SEEKWELL_GTK(menu_get_type);
  SEEKWELL_GTK(menu_shell_get_type);
  SEEKWELL_GTK(check_menu_item_get_type);
  SEEKWELL_GTK(menu_item_get_type);
  SEEKWELL_GTK(file_chooser_get_type);
  SEEKWELL_GTK(style_provider_get_type);

  SEEKWELL_GTK(widget_show);
  SEEKWELL_GTK(widget_show_all);
  SEEKWELL_GTK(widget_hide);
  SEEKWELL_GTK(widget_realize);
  SEEKWELL_GTK(widget_destroy);
  SEEKWELL_GTK(widget_get_visible);
  SEEKWELL_GTK(widget_get_window);
  SEEKWELL_GTK(widget_get_display);
  SEEKWELL_GTK(widget_get_screen);
  SEEKWELL_GTK(widget_get_scale_factor);
  SEEKWELL_GTK(widget_set_visual);
  SEEKWELL_GTK(widget_set_app_paintable);
  SEEKWELL_GTK(widget_set_size_request);
  SEEKWELL_GTK(container_add);
  SEEKWELL_GTK(widget_get_style_context);
  SEEKWELL_GTK(style_context_add_provider);
  SEEKWELL_GTK(css_provider_new);
  SEEKWELL_GTK(css_provider_load_from_data);

  SEEKWELL_GTK(window_new);
  SEEKWELL_GTK(window_set_title);
  SEEKWELL_GTK(window_set_default_size);
  SEEKWELL_GTK(window_set_geometry_hints);
  SEEKWELL_GTK(window_set_resizable);
  SEEKWELL_GTK(window_set_decorated);
  SEEKWELL_GTK(window_set_keep_above);
  SEEKWELL_GTK(window_set_skip_taskbar_hint);
  SEEKWELL_GTK(window_set_skip_pager_hint);
  SEEKWELL_GTK(window_set_position);
  SEEKWELL_GTK(window_set_focus_on_map);
  SEEKWELL_GTK(window_set_accept_focus);
  SEEKWELL_GTK(window_set_deletable);
  SEEKWELL_GTK(window_get_size);
  SEEKWELL_GTK(window_move);
  SEEKWELL_GTK(window_deiconify);
  SEEKWELL_GTK(window_present);

  SEEKWELL_GTK(menu_new);
  SEEKWELL_GTK(menu_popup_at_pointer);
  SEEKWELL_GTK(menu_shell_append);
  SEEKWELL_GTK(menu_item_new_with_label);
  SEEKWELL_GTK(menu_item_set_label);
  SEEKWELL_GTK(separator_menu_item_new);
  SEEKWELL_GTK(check_menu_item_new_with_label);
  SEEKWELL_GTK(check_menu_item_set_active);

  SEEKWELL_GTK(file_chooser_dialog_new);
  SEEKWELL_GTK(file_chooser_get_filename);

  SEEKWELL_IN_FULL(gdk_display_get_monitor_at_window);
  SEEKWELL_IN_FULL(gdk_display_get_primary_monitor);
  SEEKWELL_IN_FULL(gdk_display_get_default);
  SEEKWELL_IN_FULL(gdk_keymap_get_type);
  SEEKWELL_IN_FULL(gdk_keymap_get_for_display);
  SEEKWELL_IN_FULL(gdk_keymap_get_entries_for_keyval);
  SEEKWELL_IN_FULL(gdk_keymap_map_virtual_modifiers);
  SEEKWELL_GTK(accelerator_parse);
  SEEKWELL_IN_FULL(gdk_monitor_get_geometry);
  SEEKWELL_IN_FULL(gdk_monitor_get_scale_factor);
  SEEKWELL_IN_FULL(gdk_screen_get_rgba_visual);
  SEEKWELL_IN_FULL(gdk_screen_is_composited);
  SEEKWELL_IN_FULL(gdk_window_get_frame_extents);

  SEEKWELL_IN_FULL(gdk_pixbuf_new_from_data);
  SEEKWELL_IN_FULL(gdk_pixbuf_save_to_buffer);
#define SEEKWELL_STATUS_ICON(field) library.look_up("gtk_status_icon_" #field, found.status_icon.field)
  SEEKWELL_STATUS_ICON(new_from_file);
  SEEKWELL_STATUS_ICON(set_tooltip_text);
  SEEKWELL_STATUS_ICON(set_title);
  SEEKWELL_STATUS_ICON(set_visible);
#undef SEEKWELL_STATUS_ICON
#undef SEEKWELL_IN_FULL
#undef SEEKWELL_GTK
}

void look_up_keybinder(platform::SharedLibrary& library, Keybinder& found) {
#define SEEKWELL_KEYBINDER(field) library.look_up("keybinder_" #field, found.field)
  SEEKWELL_KEYBINDER(init);
  SEEKWELL_KEYBINDER(supported);
  SEEKWELL_KEYBINDER(bind);
  SEEKWELL_KEYBINDER(unbind_all);
#undef SEEKWELL_KEYBINDER
}

void look_up_indicator(platform::SharedLibrary& library, Indicator& found) {
#define SEEKWELL_INDICATOR(field) library.look_up("app_indicator_" #field, found.field)
  SEEKWELL_INDICATOR(get_type);
  SEEKWELL_INDICATOR(set_title);
  SEEKWELL_INDICATOR(set_menu);
  SEEKWELL_INDICATOR(set_secondary_activate_target);
  SEEKWELL_INDICATOR(set_status);
#undef SEEKWELL_INDICATOR
}

}  // namespace

void open_desktop_libraries() {
  if (tried) return;
  tried = true;
  unopened.gtk = platform::load_table(kGobjectLibrary, glib_table, look_up_glib);
  if (!unopened.gtk) unopened.gtk = platform::load_table(kGtkLibrary, gtk_table, look_up_gtk);
  if (unopened.gtk) return;  // the other two are built on it
  unopened.keybinder = platform::load_table(kKeybinderLibrary, keybinder_table, look_up_keybinder);
  unopened.indicator = platform::load_table(kIndicatorLibrary, indicator_table, look_up_indicator);
}

const Unopened& unopened_libraries() { return unopened; }

const Glib& glib() { return glib_table; }
const Gtk& gtk() { return gtk_table; }
const Keybinder& keybinder() { return keybinder_table; }
const Indicator& indicator() { return indicator_table; }

}  // namespace desktop
