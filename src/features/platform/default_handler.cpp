/*
 * Implements DefaultHandler with GIO's launch-default-for-URI call, loading GIO first.
 */
#include "features/platform/default_handler.h"

#include "features/platform/gio_text.h"

namespace platform {

namespace {

class GioDefaultHandler final : public DefaultHandler {
 public:
  std::optional<std::string> open(const std::string& path) override {
    // A failed load returns the loader's text as the open error.
    if (const std::optional<std::string> missing = load_gio()) return missing;
    GError* error = nullptr;
    if (gio().app_info_launch_default_for_uri(file_uri(path).c_str(), nullptr, &error)) return std::nullopt;
    return take_message(error);
  }
};

}  // namespace

DefaultHandler& gio_default_handler() {
  // A function-local static gives one shared handler for the whole process.
  static GioDefaultHandler handler;
  return handler;
}

}  // namespace platform
