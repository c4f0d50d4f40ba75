/*
 * Small GLib helpers that turn a local path into a file URI and an error into its text, releasing
 * the GLib objects they take.
 */
#include "features/system/gio_text.h"

namespace platform {

std::string file_uri(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  std::string text = uri;
  g_free(uri);
  g_object_unref(file);
  return text;
}

std::string take_message(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

}  // namespace platform
