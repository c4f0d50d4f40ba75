#include "features/platform/gio_library.h"

#include "base/shared_library.h"

namespace platform {

namespace {

// The shared library of the GIO 2 API that the build compiles against, by the soname the
// build read from it (cmake/opened_libraries.cmake).
constexpr const char* kLibrary = SEEKWELL_GIO_SONAME;

Gio table;

void look_up_all(SharedLibrary& library, Gio& found) {
#define SEEKWELL_LOOK_UP(field) library.look_up("g_" #field, found.field)
  SEEKWELL_LOOK_UP(file_new_for_path);
  SEEKWELL_LOOK_UP(file_get_uri);
  SEEKWELL_LOOK_UP(file_trash);
  SEEKWELL_LOOK_UP(app_info_launch_default_for_uri);
  SEEKWELL_LOOK_UP(bus_get_sync);
  SEEKWELL_LOOK_UP(dbus_connection_call_sync);
  SEEKWELL_LOOK_UP(variant_new);
  SEEKWELL_LOOK_UP(variant_unref);
  SEEKWELL_LOOK_UP(object_unref);
  SEEKWELL_LOOK_UP(clear_error);
  SEEKWELL_LOOK_UP(free);
#undef SEEKWELL_LOOK_UP
}

}  // namespace

std::optional<std::string> load_gio() {
  static const std::optional<std::string> unloaded = load_table(kLibrary, table, look_up_all);
  return unloaded;
}

const Gio& gio() { return table; }

}  // namespace platform
