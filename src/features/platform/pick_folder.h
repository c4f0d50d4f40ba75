// `pick_folder`: the user chooses a folder, which the page then offers for scanning.
//
// The chooser's text becomes the reply as the user would type it: white space trimmed from both
// ends, and the separators at its end removed unless it is a single byte ("/" stays). Nothing
// left means the user cancelled: the reply is null.
#pragma once

#include <string_view>

#include "app/reply/answer.h"
#include "features/platform/folder_chooser.h"

namespace platform {

inline constexpr std::string_view kChooserPrompt = "Choose a folder, drive or share to scan";

// The reply for what a chooser gave back: the folder as a JSON string, or null.
reply::Answer chosen_folder_reply(std::string_view chosen);

// Blocks until the user closes the chooser; "could not open the folder picker: {}" when none
// could be shown.
reply::Answer pick_folder(FolderChooser& chooser);

}  // namespace platform
