// The GTK 3 folder chooser. GTK may only be used from one thread, so every chooser is made,
// shown and answered on the chooser thread. Callers queue a request and wait for its promise;
// the thread waits on the queue while no chooser is open, and iterates GTK's main context while
// one is (a queued request wakes the iteration). A chooser answers when the user picks a folder,
// cancels or closes its window.
#include <gtk/gtk.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "app/system/folder_chooser.h"

namespace platform {

namespace {

const char* display_name() {
  for (const char* variable : {"WAYLAND_DISPLAY", "DISPLAY"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return nullptr;
}

struct Request {
  std::string prompt;
  std::promise<ChooserOutcome> outcome;
};

class GtkChooserThread final : public FolderChooser {
 public:
  ChooserOutcome choose(std::string_view prompt) override {
    if (display_name() == nullptr) return {"no display (neither WAYLAND_DISPLAY nor DISPLAY is set)", ""};
    auto request = std::make_shared<Request>(Request{std::string(prompt), {}});
    std::future<ChooserOutcome> outcome = request->outcome.get_future();
    post(std::move(request));
    return outcome.get();
  }

 private:
  // What a shown chooser needs when it answers.
  struct Shown {
    GtkChooserThread* owner;
    std::shared_ptr<Request> request;
  };

  void post(std::shared_ptr<Request> request) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(request));
      if (!started_) std::thread([this] { run(); }).detach();
      started_ = true;
    }
    queued_.notify_one();
    g_main_context_wakeup(nullptr);
  }

  void run() {
    gtk_disable_setlocale();  // the process's C locale stays as it is
    for (;;) {
      for (std::shared_ptr<Request>& request : take_requests(open_ == 0)) show(std::move(request));
      if (open_ > 0) g_main_context_iteration(nullptr, TRUE);
    }
  }

  std::deque<std::shared_ptr<Request>> take_requests(bool wait) {
    std::unique_lock lock(mutex_);
    if (wait) queued_.wait(lock, [&] { return !queue_.empty(); });
    return std::exchange(queue_, {});
  }

  void show(std::shared_ptr<Request> request) {
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* name = display_name();
      request->outcome.set_value({std::string("cannot open display ") + (name != nullptr ? name : ""), ""});
      return;
    }
    GtkWidget* dialog = gtk_file_chooser_dialog_new(request->prompt.c_str(), nullptr,
                                                    GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
    auto* shown = new Shown{this, std::move(request)};  // on_response takes it back
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), shown);
    gtk_window_present(GTK_WINDOW(dialog));
    ++open_;
  }

  static void on_response(GtkDialog* dialog, int response, gpointer data) {
    std::unique_ptr<Shown> shown(static_cast<Shown*>(data));
    std::string chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
      if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
        chosen = path;
        g_free(path);
      }
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
    --shown->owner->open_;
    shown->request->outcome.set_value({std::nullopt, std::move(chosen)});
  }

  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::shared_ptr<Request>> queue_;
  bool started_ = false;
  int open_ = 0;  // choosers shown and not yet answered; the chooser thread's own
};

}  // namespace

FolderChooser& gtk_folder_chooser() {
  static GtkChooserThread* chooser = new GtkChooserThread();  // its thread outlives every caller
  return *chooser;
}

}  // namespace platform
