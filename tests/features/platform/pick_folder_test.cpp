/*
 * Checks how a folder choice becomes a reply. chosen_folder_reply turns the chooser's raw text
 * into a JSON string or null. pick_folder runs a FolderChooser and maps its error, cancellation or
 * choice onto a reply::Answer. A fake chooser records each prompt so the wording shown to the user
 * can be checked, and the last test runs the GTK chooser with no display set.
 */
#include "features/platform/pick_folder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/desktop/gtk_folder_chooser.h"
#include "support/saved_env.h"

namespace platform {
namespace {

TEST(PickFolderTest, TheChosenTextBecomesTheReply) {
  struct Case {
    std::string chosen;
    std::string reply;
  };
  // White space around the text and trailing slashes go, repeated slashes and "." collapse, empty
  // or blank text becomes null, and byte 0xFF is shown as U+FFFD.
  const Case cases[] = {
      {"/Users/me/Documents/", R"("/Users/me/Documents")"},
      {"/", R"("/")"},
      {"\n", "null"},
      {"", "null"},
      {" \t/home/ann/My Stuff//\n", R"("/home/ann/My Stuff")"},
      {"//", R"("/")"},
      {"/srv//data/./x/", R"("/srv/data/x")"},
      {"/srv/caf\xff", "\"/srv/caf\uFFFD\""},
  };
  for (const Case& c : cases) EXPECT_EQ(chosen_folder_reply(c.chosen), reply::Answer::json(c.reply)) << c.chosen;
}

class FakeChooser final : public FolderChooser {
 public:
  // First the error text, then the chosen path; no error with an empty path stands for a cancelled
  // dialog.
  ChooserOutcome outcome;
  std::vector<std::string> prompts;
  ChooserOutcome choose(std::string_view prompt) override {
    prompts.emplace_back(prompt);
    return outcome;
  }
};

TEST(PickFolderTest, TheChooserAsksForAFolderToScan) {
  FakeChooser chooser;
  chooser.outcome = {std::nullopt, "/media/ann/Disk/"};
  EXPECT_EQ(pick_folder(chooser), reply::Answer::json(R"("/media/ann/Disk")"));
  chooser.outcome = {std::nullopt, ""};  // cancelled
  EXPECT_EQ(pick_folder(chooser), reply::Answer::null());
  // The error decides the answer even though the path is empty.
  chooser.outcome = {"cannot open display :9", ""};
  EXPECT_EQ(pick_folder(chooser), reply::Answer::failure("could not open the folder picker: cannot open display :9"));
  // All three calls used the same prompt.
  EXPECT_EQ(chooser.prompts, std::vector<std::string>(3, "Choose a folder, drive or share to scan"));
}

TEST(PickFolderTest, WithoutADisplayThereIsNoChooser) {
  const testing_support::NoDisplay no_display;  // an empty WAYLAND_DISPLAY names none either
  EXPECT_EQ(pick_folder(desktop::gtk_folder_chooser()),
            reply::Answer::failure(
                "could not open the folder picker: no display (neither WAYLAND_DISPLAY nor DISPLAY is set)"));
}

}  // namespace
}  // namespace platform
