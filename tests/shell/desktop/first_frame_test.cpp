// The real program on a virtual X display (Xvfb): from the moment the X server maps the main
// window until the page's content shows, no frame of the window is white - it shows the page's
// ground until the page paints. The last frame goes to the build's desktop artifacts folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/config/page_grounds.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"
#include "support/window_frames.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ended_status;
using testing_support::Frame;
using testing_support::spawn;
using testing_support::VirtualDisplay;
using testing_support::WindowFrames;

// A bound for a machine that has stopped, not a figure: the test waits for states.
constexpr auto kPatience = 180s;

TEST(FirstFrame, TheMainWindowIsNeverWhiteBetweenItsMappingAndThePagesPaint) {
  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start (package xvfb)";
  WindowFrames frames(display.name());
  ASSERT_TRUE(frames.ok());
  TempDir home;
  const std::filesystem::path runtime = std::filesystem::path(home.path()) / "runtime";
  std::filesystem::create_directory(runtime);
  chmod(runtime.c_str(), 0700);
  const std::vector<std::string> env = {"PATH=" + std::string(std::getenv("PATH")), "HOME=" + home.path(),
                                        "XDG_RUNTIME_DIR=" + runtime.string(), "DISPLAY=" + display.name(),
                                        "NO_AT_BRIDGE=1"};
  // The cache of a small folder, so that the page does not scan the whole disk.
  const std::filesystem::path tree = std::filesystem::path(home.path()) / "tree";
  std::filesystem::create_directory(tree);
  std::ofstream(tree / "note.txt") << "hello";
  const pid_t save = spawn({SEEKWELL_PROGRAM, "--bench", tree.string(), "save"}, env);
  ASSERT_GT(save, 0);
  const std::optional<int> saved = ended_status(save);
  ASSERT_TRUE(saved && WIFEXITED(*saved) && WEXITSTATUS(*saved) == 0);

  const pid_t program = spawn({SEEKWELL_PROGRAM}, env);
  ASSERT_GT(program, 0);
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  const std::optional<Window> window = frames.next_mapped("seekwell", deadline);
  int read = 0, white = 0;
  bool content = false;
  while (window && !content && std::chrono::steady_clock::now() < deadline) {
    const std::optional<Frame> seen = frames.frame(*window, config::kMainPageGround);
    if (!seen) continue;
    ++read;
    white += *seen == Frame::kWhite ? 1 : 0;
    content = *seen == Frame::kContent;
  }
  if (content) {
    const std::filesystem::path artifacts = DESKTOP_ARTIFACTS_DIR;
    std::filesystem::create_directories(artifacts);
    const std::string shot = "DISPLAY=" + display.name() + " timeout 20 import -window " + std::to_string(*window) +
                             " " + (artifacts / "first_frame.png").string() + " 2>/dev/null";
    EXPECT_EQ(std::system(shot.c_str()), 0);
  }
  kill(program, SIGTERM);
  ASSERT_TRUE(ended_status(program)) << "the program did not end on SIGTERM";
  ASSERT_TRUE(window) << "the main window was never mapped";
  ASSERT_TRUE(content) << "the page never painted";
  EXPECT_EQ(white, 0) << white << " of " << read << " frames read after the mapping were white";
}

}  // namespace
