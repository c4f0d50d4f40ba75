// The system's folder chooser.
//
// Behind an interface so that the desktop shell can show it from its own UI thread once it
// exists, and so that tests answer for the user.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/desktop/main_thread.h"

namespace platform {

struct ChooserOutcome {
  std::optional<std::string> error;  // why no chooser could be shown; when set, nothing was chosen
  std::string chosen;                // the chosen folder's path; "" when the user cancelled

  bool operator==(const ChooserOutcome&) const = default;
};

class FolderChooser {
 public:
  virtual ~FolderChooser() = default;
  // Shows a chooser with this prompt and waits until the user closes it. Any thread but the one
  // that runs the toolkit may call it, and each call shows a chooser of its own.
  virtual ChooserOutcome choose(std::string_view prompt) = 0;
};

// A GTK 3 chooser when a display exists ($DISPLAY or $WAYLAND_DISPLAY is set), else the outcome
// says that there is none. GTK is used from one thread only: the desktop's main thread once the
// desktop run has handed it over (below); until then (and in a run without windows) a thread of
// its own, which iterates GTK's main context only while a chooser is open; it starts at the
// first chooser and lives until the process ends.
FolderChooser& gtk_folder_chooser();

// The desktop run, on its main thread before its server takes requests: from now on every
// chooser is shown on `main_thread`, whose loop runs GTK, and its callers wait for the answer.
void show_choosers_on(desktop::MainThread& main_thread);

// The desktop run, on its main thread once the loop has ended: the choosers still open close as
// cancelled, so that no caller waits for a loop that is gone.
void dismiss_open_choosers();

}  // namespace platform
