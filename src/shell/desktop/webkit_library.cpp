#include "shell/desktop/webkit_library.h"

#include <dlfcn.h>

namespace desktop {

namespace {

// The shared library of the WebKitGTK 4.1 API that the build compiles against.
constexpr const char* kLibrary = "libwebkit2gtk-4.1.so.0";

WebKit table;
bool loaded = false;

// Looks `name` up into `slot`; false, after keeping the loader's text, when it is missing.
template <typename Function>
bool look_up(void* library, const char* name, Function& slot, std::string& error) {
  slot = reinterpret_cast<Function>(::dlsym(library, name));
  if (slot != nullptr) return true;
  const char* why = ::dlerror();
  error = why != nullptr ? why : std::string(name) + ": not found";
  return false;
}

}  // namespace

std::optional<std::string> load_webkit() {
  if (loaded) return std::nullopt;
  // Never closed: the windows use it until the process ends.
  void* library = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = ::dlerror();
    return why != nullptr ? why : kLibrary;
  }
  std::string error;
  WebKit found{};
  // Each field is named after its function without the "webkit_" prefix.
#define SEEKWELL_LOOK_UP(field) look_up(library, "webkit_" #field, found.field, error)
  const bool all = SEEKWELL_LOOK_UP(web_view_get_type) &&
                   SEEKWELL_LOOK_UP(web_view_new) &&
                   SEEKWELL_LOOK_UP(web_view_get_settings) &&
                   SEEKWELL_LOOK_UP(web_view_get_user_content_manager) &&
                   SEEKWELL_LOOK_UP(web_view_load_uri) &&
                   SEEKWELL_LOOK_UP(web_view_set_background_color) &&
                   SEEKWELL_LOOK_UP(settings_set_hardware_acceleration_policy) &&
                   SEEKWELL_LOOK_UP(settings_set_javascript_can_access_clipboard) &&
                   SEEKWELL_LOOK_UP(user_script_new) &&
                   SEEKWELL_LOOK_UP(user_script_unref) &&
                   SEEKWELL_LOOK_UP(user_content_manager_add_script) &&
                   SEEKWELL_LOOK_UP(navigation_policy_decision_get_type) &&
                   SEEKWELL_LOOK_UP(navigation_policy_decision_get_navigation_action) &&
                   SEEKWELL_LOOK_UP(navigation_action_get_request) &&
                   SEEKWELL_LOOK_UP(uri_request_get_uri) &&
                   SEEKWELL_LOOK_UP(policy_decision_use) &&
                   SEEKWELL_LOOK_UP(policy_decision_ignore) &&
                   SEEKWELL_LOOK_UP(hit_test_result_context_is_editable);
#undef SEEKWELL_LOOK_UP
  if (!all) return error;
  table = found;
  loaded = true;
  return std::nullopt;
}

const WebKit& webkit() { return table; }

}  // namespace desktop
