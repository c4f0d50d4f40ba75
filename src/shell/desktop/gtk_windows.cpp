#include "shell/desktop/gtk_windows.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "shell/desktop/desktop_libraries.h"
#include "shell/desktop/navigation_policy.h"
#include "shell/desktop/render_node.h"
#include "shell/desktop/web_data.h"
#include "shell/desktop/webkit_library.h"

namespace desktop {

namespace {

std::optional<Monitor> physical_area(GdkMonitor* monitor) {
  if (monitor == nullptr) return std::nullopt;
  GdkRectangle area;
  gtk().gdk_monitor_get_geometry(monitor, &area);
  const int scale = gtk().gdk_monitor_get_scale_factor(monitor);
  return Monitor{{area.x * scale, area.y * scale}, {area.width * scale, area.height * scale}};
}

// The view's policy: the application's pages load, nothing else does, and no page opens a
// window. Responses to loads already allowed keep WebKit's own handling.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer pages) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation =
          checked_cast<WebKitNavigationPolicyDecision>(decision, webkit().navigation_policy_decision_get_type);
      WebKitNavigationAction* action = webkit().navigation_policy_decision_get_navigation_action(navigation);
      const char* uri = webkit().uri_request_get_uri(webkit().navigation_action_get_request(action));
      if (uri != nullptr && is_application_page(uri, *static_cast<const std::vector<std::string>*>(pages))) {
        webkit().policy_decision_use(decision);
      } else {
        webkit().policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit().policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

// Ctrl+Q, with no other modifier than Caps Lock or Num Lock, quits; every other key goes on to
// the page.
gboolean quit_on_ctrl_q(GtkWidget*, GdkEventKey* key, gpointer quit) {
  const guint modifiers = key->state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK);
  if (modifiers != GDK_CONTROL_MASK || (key->keyval != GDK_KEY_q && key->keyval != GDK_KEY_Q)) return FALSE;
  (*static_cast<const std::function<void()>*>(quit))();
  return TRUE;
}

// Closing only hides: the windows live until the process ends.
gboolean hide_instead_of_closing(GtkWidget* window, GdkEvent*, gpointer) {
  gtk().widget_hide(window);
  return TRUE;
}

// The window and its view show `ground` (0xRRGGBB) from their first frame: GTK's own window
// background (light in the default theme) and WebKit's white never show between the mapping and
// the page's first paint, which on a loaded machine can be seconds apart.
void show_ground(GtkWidget* window, WebKitWebView* view, uint32_t ground) {
  const GdkRGBA colour{((ground >> 16) & 255) / 255.0, ((ground >> 8) & 255) / 255.0, (ground & 255) / 255.0, 1};
  webkit().web_view_set_background_color(view, &colour);
  char css[40];
  std::snprintf(css, sizeof css, "window { background: #%06x; }", static_cast<unsigned>(ground));
  GtkCssProvider* provider = gtk().css_provider_new();
  gtk().css_provider_load_from_data(provider, css, -1, nullptr);
  gtk().style_context_add_provider(gtk().widget_get_style_context(window),
                                   checked_cast<GtkStyleProvider>(provider, gtk().style_provider_get_type),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  glib().object_unref(provider);
}

void paint_without_gl(WebKitWebView* view) {
  webkit().settings_set_hardware_acceleration_policy(webkit().web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

// A see-through window needs a visual with alpha and a compositing manager to blend it. Without
// them the page is told so (the class "opaque" on its root element) and draws itself edge to
// edge on the window's ground rather than WebKit's white; it is then painted without GL, which on
// a display without a GPU brings its rows to the screen in about two thirds of the time
// (bench/panel). A see-through view keeps WebKit's own choice: painted without GL it leaves
// traces of earlier frames under its translucent parts. Answers whether it is see-through.
bool make_transparent(GtkWidget* window, WebKitWebView* view) {
  GdkScreen* screen = gtk().widget_get_screen(window);
  GdkVisual* visual = gtk().gdk_screen_get_rgba_visual(screen);
  if (visual == nullptr || !gtk().gdk_screen_is_composited(screen)) {
    paint_without_gl(view);
    WebKitUserScript* mark = webkit().user_script_new(
        "document.documentElement.classList.add('opaque');", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit().user_content_manager_add_script(webkit().web_view_get_user_content_manager(view), mark);
    webkit().user_script_unref(mark);
    return false;
  }
  gtk().widget_set_visual(window, visual);
  gtk().widget_set_app_paintable(window, TRUE);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit().web_view_set_background_color(view, &clear);
  return true;
}

// The web view's own menu (back, reload and the like) never shows; text fields keep theirs,
// which edits text. Everything else the pages offer is their own menu.
gboolean only_editing_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
  return webkit().hit_test_result_context_is_editable(hit) ? FALSE : TRUE;
}

void apply_window_settings(GtkWindow* window, const config::WindowConfig& config) {
  if (config.title) gtk().window_set_title(window, std::string(*config.title).c_str());
  gtk().window_set_default_size(window, config.size.width, config.size.height);
  if (config.min_size) {
    GdkGeometry limits{};
    limits.min_width = config.min_size->width;
    limits.min_height = config.min_size->height;
    gtk().window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  }
  gtk().window_set_resizable(window, config.resizable);
  gtk().window_set_decorated(window, config.decorations);
  gtk().window_set_keep_above(window, config.always_on_top);
  gtk().window_set_skip_taskbar_hint(window, config.skip_taskbar);
  gtk().window_set_skip_pager_hint(window, config.skip_taskbar);
  if (config.centered) gtk().window_set_position(window, GTK_WIN_POS_CENTER);
  gtk().window_set_focus_on_map(window, config.focus);
  gtk().window_set_accept_focus(window, config.focusable);
  gtk().window_set_deletable(window, config.closable);
}

WebKitWebView* make_view(const std::vector<std::string>& pages) {
  auto* view = checked_cast<WebKitWebView>(webkit().web_view_new(), webkit().web_view_get_type);
  // The pages copy paths to the clipboard.
  webkit().settings_set_javascript_can_access_clipboard(webkit().web_view_get_settings(view), TRUE);
  signal_connect(view, "decide-policy", G_CALLBACK(decide_policy),
                   const_cast<std::vector<std::string>*>(&pages));
  signal_connect(view, "context-menu", G_CALLBACK(only_editing_menu), nullptr);
  return view;
}

}  // namespace

std::optional<std::string> GtkWindows::load_webkit() { return desktop::load_webkit(); }

class GtkWindows::WebWindow final : public Window {
 public:
  WebWindow(const config::WindowConfig& config, const std::string& url, const std::vector<std::string>& pages,
            GlibMainThread& main_thread, const std::function<void()>& quit)
      : main_thread_(main_thread), quit_(quit), widget_(held(gtk().window_new(GTK_WINDOW_TOPLEVEL))) {
    apply_window_settings(as_window(), config);
    WebKitWebView* view = make_view(pages);
    GtkWidget* const view_widget = checked_cast<GtkWidget>(view, gtk().widget_get_type);
    // A window that cannot be resized takes its child's size, so the view asks for it.
    if (!config.resizable) gtk().widget_set_size_request(view_widget, config.size.width, config.size.height);
    if (!config.transparent || !make_transparent(widget_, view)) show_ground(widget_, view, config.ground);
    // An opaque view on a machine without a GPU would paint through Mesa's software GL.
    if (!config.transparent && !has_render_node()) paint_without_gl(view);
    gtk().container_add(checked_cast<GtkContainer>(widget_, gtk().container_get_type), view_widget);
    signal_connect(widget_, "delete-event", G_CALLBACK(hide_instead_of_closing), nullptr);
    signal_connect(widget_, "key-press-event", G_CALLBACK(quit_on_ctrl_q), const_cast<std::function<void()>*>(&quit));
    if (config.label == kMainWindow)
      on_destroy_ = signal_connect(widget_, "destroy", G_CALLBACK(quit_when_destroyed), this);
    webkit().web_view_load_uri(view, url.c_str());
    gtk().widget_show(view_widget);
    // Realized even while hidden, so that its monitor can be asked before it is first shown.
    gtk().widget_realize(widget_);
    if (config.visible) gtk().widget_show(widget_);
  }
  ~WebWindow() override {
    if (!destroyed_from_outside_) {
      if (on_destroy_ != 0) glib().signal_handler_disconnect(widget_, on_destroy_);  // the program's own destroy
      gtk().widget_destroy(widget_);
    }
    glib().object_unref(widget_);
  }

  std::optional<bool> is_visible() override {
    return query<bool>([&] { return gtk().widget_get_visible(widget_) != FALSE; });
  }

  std::optional<Extent> outer_size() override {
    return query<Extent>([&] {
      const int scale = gtk().widget_get_scale_factor(widget_);
      GdkRectangle frame;
      if (GdkWindow* window = gtk().widget_get_window(widget_)) {
        gtk().gdk_window_get_frame_extents(window, &frame);
      } else {
        gtk().window_get_size(as_window(), &frame.width, &frame.height);
      }
      return Extent{frame.width * scale, frame.height * scale};
    });
  }

  std::optional<Monitor> current_monitor() override {
    return query<Monitor>([&]() -> std::optional<Monitor> {
      GdkWindow* window = gtk().widget_get_window(widget_);
      if (window == nullptr) return std::nullopt;
      return physical_area(gtk().gdk_display_get_monitor_at_window(gtk().widget_get_display(widget_), window));
    });
  }

  std::optional<Monitor> primary_monitor() override {
    return query<Monitor>(
        [&] { return physical_area(gtk().gdk_display_get_primary_monitor(gtk().widget_get_display(widget_))); });
  }

  bool set_position(Point top_left) override {
    return request([&] {
      const int scale = gtk().widget_get_scale_factor(widget_);
      gtk().window_move(as_window(), top_left.x / scale, top_left.y / scale);
    });
  }
  bool show() override {
    return request([&] { gtk().widget_show(widget_); });
  }
  bool hide() override {
    return request([&] { gtk().widget_hide(widget_); });
  }
  bool unminimize() override {
    return request([&] { gtk().window_deiconify(as_window()); });
  }
  bool focus() override {
    return request([&] { gtk().window_present(as_window()); });
  }

 private:
  // Runs `read` on the main thread; none when the loop has ended or `read` answered none.
  template <typename T, typename Read>
  std::optional<T> query(Read read) {
    std::optional<T> answer;
    if (!main_thread_.call([&] { answer = read(); })) return std::nullopt;
    return answer;
  }
  template <typename Change>
  bool request(Change change) {
    return main_thread_.call(change);
  }

  GtkWindow* as_window() const { return checked_cast<GtkWindow>(widget_, gtk().window_get_type); }

  // GTK owns a toplevel and frees it when it is destroyed, which another client can do at any
  // time (a window killed, the display gone): the program keeps a reference of its own, so that
  // the window it still names at the end of the run is never freed memory.
  static GtkWidget* held(GtkWidget* window) {
    glib().object_ref_sink(window);
    return window;
  }

  // The main window destroyed from outside the program (it can never be shown again): the run
  // ends, as it does at a quit, and the end of the run does not destroy it a second time.
  static void quit_when_destroyed(GtkWidget*, gpointer self) {
    auto* window = static_cast<WebWindow*>(self);
    window->destroyed_from_outside_ = true;
    window->quit_();
  }

  GlibMainThread& main_thread_;
  const std::function<void()>& quit_;
  GtkWidget* const widget_;
  gulong on_destroy_ = 0;  // the main window's handler of its destruction
  bool destroyed_from_outside_ = false;  // written and read on the main thread only
};

GtkWindows::GtkWindows(std::span<const config::WindowConfig> configs, std::vector<std::string> page_urls,
                       GlibMainThread& main_thread, std::function<void()> quit)
    : pages_(std::move(page_urls)), quit_(std::move(quit)) {
  keep_web_data_private();
  for (size_t i = 0; i < configs.size(); ++i) {
    windows_.emplace(std::string(configs[i].label),
                     std::make_unique<WebWindow>(configs[i], pages_[i], pages_, main_thread, quit_));
  }
}

GtkWindows::~GtkWindows() = default;

Window* GtkWindows::find(std::string_view label) {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.get();
}

}  // namespace desktop
