/*
 * Wraps GIO calls into std::string results, freeing every GIO object they create.
 */
#include "features/platform/gio_text.h"

namespace platform {

std::string file_uri(const std::string& path) {
  GFile* file = gio().file_new_for_path(path.c_str());
  char* uri = gio().file_get_uri(file);
  // Copied out before the GIO buffer is freed.
  std::string text = uri;
  gio().free(uri);
  gio().object_unref(file);
  return text;
}

std::string take_message(GError* error) {
  // A null error yields "unknown error"; clearing it is harmless then.
  std::string text = error != nullptr ? error->message : "unknown error";
  gio().clear_error(&error);
  return text;
}

}  // namespace platform
