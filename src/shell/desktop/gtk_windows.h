// The desktop windows: one GTK 3 window per configured window, each with a WebKitGTK view that
// shows its page from the loopback server.
//
// Made on the main thread once GTK is initialised and WebKit loaded, before the loop runs. Requests and queries
// from other threads are carried out on the main thread (GlibMainThread::call) and answer once
// done; from the main thread they run at once. Once the loop has ended they fail.
//
// Closing a window only hides it (both windows: they live until the process ends); Ctrl+Q in
// either window quits the application, as the tray's quit does (a desktop without a tray has
// no other way out), and so does the main window destroyed from outside the program. The key is
// taken at the window, before its page sees it. A view loads
// only the two application pages; every other navigation and every new window is refused. The
// view's own context menu shows only over editable text. What the views keep on disk is private
// to the user (web_data.h).
// Where the platform cannot do what the configuration asks, the window does without:
// - transparency needs a compositing manager; without one the panel gets a dark opaque ground
//   and its page the class "opaque" on its root element, so it can fill the window;
// - "no shadow" is the window manager's matter: an undecorated window gets no frame from GTK;
// - staying out of the taskbar and above other windows are hints that the window manager may
//   ignore, and Wayland places windows itself (positions are then ignored).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/app_context.h"
#include "shell/desktop/glib_main_thread.h"
#include "app/desktop/window.h"

namespace desktop {

class GtkWindows final : public Windows {
 public:
  // Opens the system's WebKitGTK (webkit_library.h): none on success, else the reason. Must have
  // succeeded before the first GtkWindows is made.
  static std::optional<std::string> load_webkit();

  // `page_urls[i]` is the address of `configs[i].page`; `quit` runs on the main thread at Ctrl+Q
  // and when the main window is destroyed from outside.
  GtkWindows(std::span<const config::WindowConfig> configs, std::vector<std::string> page_urls,
             GlibMainThread& main_thread, std::function<void()> quit);
  ~GtkWindows() override;

  Window* find(std::string_view label) override;

 private:
  class WebWindow;
  std::vector<std::string> pages_;  // the addresses every view may load
  std::function<void()> quit_;
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
};

}  // namespace desktop
