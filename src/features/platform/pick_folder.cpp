/*
 * Shows the folder chooser and turns its text into the reply, mapping chooser errors to a failure.
 */
#include "features/platform/pick_folder.h"

#include <string>

#include "base/path/path_rules.h"
#include "base/text/lower.h"
#include "base/text/utf8.h"

namespace platform {

reply::Answer chosen_folder_reply(std::string_view chosen) {
  // Invalid UTF-8 is replaced before trimming, so the reply is always valid text.
  const std::string text = text::from_utf8_lossy(chosen);
  const std::string folder = paths::normal(text::trim_white_space(text));
  // An empty result, from cancelling or from white space alone, answers null.
  if (folder.empty()) return reply::Answer::null();
  return reply::Answer::of(folder);
}

reply::Answer pick_folder(FolderChooser& chooser) {
  const ChooserOutcome outcome = chooser.choose(kChooserPrompt);
  if (outcome.error) return reply::Answer::failure("could not open the folder picker: " + *outcome.error);
  return chosen_folder_reply(outcome.chosen);
}

}  // namespace platform
