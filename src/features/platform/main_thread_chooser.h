// Folder choosers shown on the desktop's main thread, once its loop owns the toolkit (which may
// be used from one thread only).
//
// A caller posts the dialog to the main thread and waits for the answer, so it must never be
// the main thread itself (it would wait for a dialog that its own thread has to run). When the
// main thread refuses the job, or drops it unrun because its loop has ended, the outcome is an
// error; a dialog still open when the loop has ended is answered by ChooserDialogs::dismiss_all.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/desktop/main_thread.h"
#include "features/platform/folder_chooser.h"

namespace platform {

// The dialogs themselves; every call on the thread that owns the toolkit.
class ChooserDialogs {
 public:
  using Answer = std::function<void(std::string chosen)>;  // "" when the user cancelled

  virtual ~ChooserDialogs() = default;
  // Shows a folder dialog; `answer` is called once, on this thread, when the user closes it.
  virtual void open(std::string_view prompt, Answer answer) = 0;
  // Closes every dialog still open, answering each as cancelled.
  virtual void dismiss_all() = 0;
};

inline constexpr std::string_view kChooserEnded = "the application is ending";

class MainThreadChooser final : public FolderChooser {
 public:
  MainThreadChooser(desktop::MainThread& main_thread, ChooserDialogs& dialogs)
      : main_thread_(main_thread), dialogs_(dialogs) {}

  ChooserOutcome choose(std::string_view prompt) override;

 private:
  desktop::MainThread& main_thread_;
  ChooserDialogs& dialogs_;
};

}  // namespace platform
