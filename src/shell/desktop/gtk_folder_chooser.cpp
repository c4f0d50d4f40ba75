// The GTK 3 folder chooser. GTK may only be used from one thread, so every chooser is made,
// shown and answered on the thread that owns GTK: the desktop's main thread once the desktop run
// has handed it over (show_choosers_on), else a chooser thread of its own. On that thread,
// callers queue a request and wait for its promise; the thread waits on the queue while no
// chooser is open, and iterates GTK's main context while one is (a queued request wakes the
// iteration). A chooser answers when the user picks a folder, cancels or closes its window.
//
// GTK's library is opened, and its setlocale turned off, by the display's opening
// (desktop::open_display), which every run with a display goes through first; without a display
// no chooser is shown.
#include "shell/desktop/gtk_folder_chooser.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "features/platform/main_thread_chooser.h"
#include "shell/desktop/desktop_libraries.h"

namespace desktop {

namespace {

using desktop::checked_cast;
using desktop::gtk;

const char* display_name() {
  for (const char* variable : {"WAYLAND_DISPLAY", "DISPLAY"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return nullptr;
}

// GTK initialised for the calling thread; else why it cannot be.
std::optional<std::string> open_gtk() {
  if (const std::optional<std::string>& why = desktop::unopened_libraries().gtk) {
    return "GTK cannot be loaded: " + *why;
  }
  if (gtk().init_check(nullptr, nullptr)) return std::nullopt;
  const char* name = display_name();
  return std::string("cannot open display ") + (name != nullptr ? name : "");
}

// GTK's folder dialogs, on the thread that owns GTK.
class GtkDialogs final : public platform::ChooserDialogs {
 public:
  void open(std::string_view prompt, Answer answer) override {
    GtkWidget* dialog = gtk().file_chooser_dialog_new(std::string(prompt).c_str(), nullptr,
                                                      GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                                                      GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
    open_.emplace(dialog, std::move(answer));
    desktop::signal_connect(dialog, "response", G_CALLBACK(on_response), this);
    gtk().window_present(checked_cast<GtkWindow>(dialog, gtk().window_get_type));
  }

  void dismiss_all() override {
    while (!open_.empty()) finish(open_.begin()->first, "");
  }

  bool any_open() const { return !open_.empty(); }

 private:
  static void on_response(GtkDialog* dialog, int response, gpointer self) {
    std::string chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
      auto* chooser = checked_cast<GtkFileChooser>(dialog, gtk().file_chooser_get_type);
      if (char* path = gtk().file_chooser_get_filename(chooser)) {
        chosen = path;
        desktop::glib().free(path);
      }
    }
    static_cast<GtkDialogs*>(self)->finish(checked_cast<GtkWidget>(dialog, gtk().widget_get_type), std::move(chosen));
  }

  // Answers once: the dialog leaves the open ones before it is destroyed.
  void finish(GtkWidget* dialog, std::string chosen) {
    const auto found = open_.find(dialog);
    if (found == open_.end()) return;
    Answer answer = std::move(found->second);
    open_.erase(found);
    gtk().widget_destroy(dialog);
    answer(std::move(chosen));
  }

  std::map<GtkWidget*, Answer> open_;
};

struct Request {
  std::string prompt;
  std::promise<platform::ChooserOutcome> outcome;
};

// The chooser thread of a process whose main thread does not run GTK.
class OwnThreadChooser final : public platform::FolderChooser {
 public:
  platform::ChooserOutcome choose(std::string_view prompt) override {
    auto request = std::make_shared<Request>(Request{std::string(prompt), {}});
    std::future<platform::ChooserOutcome> outcome = request->outcome.get_future();
    post(std::move(request));
    return outcome.get();
  }

 private:
  void post(std::shared_ptr<Request> request) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(request));
      if (!started_) std::thread([this] { run(); }).detach();
      started_ = true;
    }
    queued_.notify_one();
    desktop::glib().main_context_wakeup(nullptr);
  }

  void run() {
    for (;;) {
      for (std::shared_ptr<Request>& request : take_requests(!dialogs_.any_open())) show(std::move(request));
      if (dialogs_.any_open()) desktop::glib().main_context_iteration(nullptr, TRUE);
    }
  }

  std::deque<std::shared_ptr<Request>> take_requests(bool wait) {
    std::unique_lock lock(mutex_);
    if (wait) queued_.wait(lock, [&] { return !queue_.empty(); });
    return std::exchange(queue_, {});
  }

  void show(std::shared_ptr<Request> request) {
    if (const std::optional<std::string> why = open_gtk()) {
      request->outcome.set_value({*why, ""});
      return;
    }
    dialogs_.open(request->prompt, [request](std::string chosen) {
      request->outcome.set_value({std::nullopt, std::move(chosen)});
    });
  }

  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::shared_ptr<Request>> queue_;
  bool started_ = false;
  GtkDialogs dialogs_;  // the chooser thread's own
};

// The desktop's main thread once it has GTK, else the chooser thread.
class RoutedChooser final : public platform::FolderChooser {
 public:
  platform::ChooserOutcome choose(std::string_view prompt) override {
    if (display_name() == nullptr) return {"no display (neither WAYLAND_DISPLAY nor DISPLAY is set)", ""};
    if (platform::FolderChooser* main = on_main_.load()) return main->choose(prompt);
    return own_thread_.choose(prompt);
  }

  void show_on(desktop::MainThread& main_thread) {
    on_main_.store(new platform::MainThreadChooser(main_thread, main_dialogs_));  // kept, like its main thread
  }

  void dismiss_open() { main_dialogs_.dismiss_all(); }

 private:
  std::atomic<platform::FolderChooser*> on_main_{nullptr};
  GtkDialogs main_dialogs_;  // the main thread's
  OwnThreadChooser own_thread_;
};

RoutedChooser& routed_chooser() {
  static RoutedChooser* chooser = new RoutedChooser();  // its threads outlive every caller
  return *chooser;
}

}  // namespace

platform::FolderChooser& gtk_folder_chooser() { return routed_chooser(); }

void show_choosers_on(desktop::MainThread& main_thread) { routed_chooser().show_on(main_thread); }

void dismiss_open_choosers() { routed_chooser().dismiss_open(); }

}  // namespace desktop
