// The system's GIO (with the GLib and GObject it stands on), opened at the first file operation
// that needs it.
//
// Only moving files to the Trash, opening a file with its default application and showing it in
// the file manager use GIO, and GIO with the libraries it brings (GLib, GObject, GModule, libmount,
// libblkid, libselinux, PCRE2, libffi) costs several milliseconds before `main` on every start, a
// console run's included. So it is opened with dlopen at its first use, and the functions those
// operations call are looked up into one table (the GLib and GObject functions through GIO's own
// dependencies).
//
// Loaded at most once (on any thread: the first call opens it, later ones wait for it); read-only
// afterwards.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>

namespace platform {

// The GIO, GObject and GLib functions the file operations use, each named after its function
// without the "g_" prefix.
struct Gio {
  decltype(&::g_file_new_for_path) file_new_for_path;
  decltype(&::g_file_get_uri) file_get_uri;
  decltype(&::g_file_trash) file_trash;
  decltype(&::g_app_info_launch_default_for_uri) app_info_launch_default_for_uri;
  decltype(&::g_bus_get_sync) bus_get_sync;
  decltype(&::g_dbus_connection_call_sync) dbus_connection_call_sync;
  decltype(&::g_variant_new) variant_new;
  decltype(&::g_variant_unref) variant_unref;
  decltype(&::g_object_unref) object_unref;
  decltype(&::g_clear_error) clear_error;
  decltype(&::g_free) free;
};

// Opens the library and fills the table on the first call only; none when it is open, else the
// loader's text (each call gives the first call's answer).
std::optional<std::string> load_gio();

// The table; only after load_gio succeeded.
const Gio& gio();

}  // namespace platform
