// The system's folder chooser.
//
// Behind an interface so that the desktop shell can show it from its own UI thread once it
// exists, and so that tests answer for the user.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct ChooserOutcome {
  std::optional<std::string> error;  // why no chooser could be shown; when set, nothing was chosen
  std::string chosen;                // the chosen folder's path; "" when the user cancelled

  bool operator==(const ChooserOutcome&) const = default;
};

class FolderChooser {
 public:
  virtual ~FolderChooser() = default;
  // Shows a chooser with this prompt and waits until the user closes it. Any thread may call
  // it, and each call shows a chooser of its own.
  virtual ChooserOutcome choose(std::string_view prompt) = 0;
};

// A GTK 3 chooser when a display exists ($DISPLAY or $WAYLAND_DISPLAY is set), else the outcome
// says that there is none. GTK is used from one thread of its own, which iterates its main
// context only while a chooser is open; it starts at the first chooser and lives until the
// process ends.
FolderChooser& gtk_folder_chooser();

}  // namespace platform
