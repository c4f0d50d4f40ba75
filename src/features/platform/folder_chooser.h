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
  // Shows a chooser with this prompt and waits until the user closes it. Any thread but the one
  // that runs the toolkit may call it, and each call shows a chooser of its own.
  virtual ChooserOutcome choose(std::string_view prompt) = 0;
};

}  // namespace platform
