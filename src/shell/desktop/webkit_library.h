// The system's WebKitGTK, opened when the windows are about to be made.
//
// The program does not link WebKitGTK. Loading WebKit and the hundred-odd libraries it brings
// costs more before `main` than everything else the program links together (55-80 ms), which a
// run without a display never needs and which every start would pay before the index is
// restored. So the library is opened (shared_library.h) once a display is known to be there,
// GTK's own libraries already open (desktop_libraries.h), and the functions the windows call are
// looked up into one table. The program stays one file, which is
// what the self-update replaces; the library is the system's, the same one the build compiles
// against. The table's types come from WebKit's own header, so every call through it is checked
// as a direct call would be.
//
// Loaded at most once, on the main thread, before any window exists; read-only afterwards.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace desktop {

// The WebKitGTK functions the windows use.
struct WebKit {
  decltype(&::webkit_web_view_get_type) web_view_get_type;
  decltype(&::webkit_web_view_new) web_view_new;
  decltype(&::webkit_web_context_get_default) web_context_get_default;
  decltype(&::webkit_web_context_set_cache_model) web_context_set_cache_model;
  decltype(&::webkit_web_view_get_settings) web_view_get_settings;
  decltype(&::webkit_web_view_get_user_content_manager) web_view_get_user_content_manager;
  decltype(&::webkit_web_view_load_uri) web_view_load_uri;
  decltype(&::webkit_web_view_set_background_color) web_view_set_background_color;
  decltype(&::webkit_settings_set_hardware_acceleration_policy) settings_set_hardware_acceleration_policy;
  decltype(&::webkit_settings_set_javascript_can_access_clipboard) settings_set_javascript_can_access_clipboard;
  decltype(&::webkit_user_script_new) user_script_new;
  decltype(&::webkit_user_script_unref) user_script_unref;
  decltype(&::webkit_user_content_manager_add_script) user_content_manager_add_script;
  decltype(&::webkit_navigation_policy_decision_get_type) navigation_policy_decision_get_type;
  decltype(&::webkit_navigation_policy_decision_get_navigation_action) navigation_policy_decision_get_navigation_action;
  decltype(&::webkit_navigation_action_get_request) navigation_action_get_request;
  decltype(&::webkit_uri_request_get_uri) uri_request_get_uri;
  decltype(&::webkit_policy_decision_use) policy_decision_use;
  decltype(&::webkit_policy_decision_ignore) policy_decision_ignore;
  decltype(&::webkit_hit_test_result_context_is_editable) hit_test_result_context_is_editable;
};

// Opens the library and fills the table; none on success (also when it was loaded before),
// else the reason: the loader's text for a missing library or function.
std::optional<std::string> load_webkit();

// The table; only after load_webkit succeeded.
const WebKit& webkit();

}  // namespace desktop
