#include "shell/desktop/webkit_library.h"

#include "base/shared_library.h"

namespace desktop {

namespace {

// The shared library of the WebKitGTK 4.1 API that the build compiles against, by the soname the
// build read from it (cmake/opened_libraries.cmake).
constexpr const char* kLibrary = SEEKWELL_WEBKIT_SONAME;

WebKit table;
bool loaded = false;

void look_up_all(platform::SharedLibrary& library, WebKit& found) {
  // Each field is named after its function without the "webkit_" prefix.
#define SEEKWELL_LOOK_UP(field) library.look_up("webkit_" #field, found.field)
  SEEKWELL_LOOK_UP(web_view_get_type);
  SEEKWELL_LOOK_UP(web_view_new);
  SEEKWELL_LOOK_UP(web_context_get_default);
  SEEKWELL_LOOK_UP(web_context_set_cache_model);
  SEEKWELL_LOOK_UP(web_view_get_settings);
  SEEKWELL_LOOK_UP(web_view_get_user_content_manager);
  SEEKWELL_LOOK_UP(web_view_load_uri);
  SEEKWELL_LOOK_UP(web_view_set_background_color);
  SEEKWELL_LOOK_UP(settings_set_hardware_acceleration_policy);
  SEEKWELL_LOOK_UP(settings_set_javascript_can_access_clipboard);
  SEEKWELL_LOOK_UP(user_script_new);
  SEEKWELL_LOOK_UP(user_script_unref);
  SEEKWELL_LOOK_UP(user_content_manager_add_script);
  SEEKWELL_LOOK_UP(navigation_policy_decision_get_type);
  SEEKWELL_LOOK_UP(navigation_policy_decision_get_navigation_action);
  SEEKWELL_LOOK_UP(navigation_action_get_request);
  SEEKWELL_LOOK_UP(uri_request_get_uri);
  SEEKWELL_LOOK_UP(policy_decision_use);
  SEEKWELL_LOOK_UP(policy_decision_ignore);
  SEEKWELL_LOOK_UP(hit_test_result_context_is_editable);
#undef SEEKWELL_LOOK_UP
}

}  // namespace

std::optional<std::string> load_webkit() {
  if (loaded) return std::nullopt;
  if (std::optional<std::string> why = platform::load_table(kLibrary, table, look_up_all)) return why;
  loaded = true;
  return std::nullopt;
}

const WebKit& webkit() { return table; }

}  // namespace desktop
