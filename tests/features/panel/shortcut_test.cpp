/*
 * Tests the shortcut registration thread against scripted failures, counting its pauses and the
 * lines it logs, and the handler that toggles the panel on a key press. The fixture swaps standard
 * error's sink for one that collects lines and restores the old sink in its destructor.
 * FakeMainThread decides whether each posted registration job runs, is refused or is dropped.
 */
#include "features/panel/shortcut.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/stderr_log.h"
#include "app/desktop/fake_shortcuts.h"
#include "app/desktop/fake_windows.h"

namespace {

using std::chrono::seconds;

// Runs each job at once, refuses them, or drops them unrun, as the test says.
class FakeMainThread final : public desktop::MainThread {
 public:
  enum class Mode { kRun, kRefuse, kDrop };
  Mode mode = Mode::kRun;
  int posted = 0;

  bool post(std::function<void()> job) override {
    ++posted;
    if (mode == Mode::kRefuse) return false;
    if (mode == Mode::kRun) job();
    return true;  // kDrop: the job is destroyed here without running
  }
};

class ShortcutRegistration : public testing::Test {
 protected:
  ShortcutRegistration()
      : previous_(stderr_log::set_sink([this](std::string_view line) { lines.emplace_back(line); })) {}
  ~ShortcutRegistration() override { stderr_log::set_sink(previous_); }

  void run() {
    panel::shortcut_register_thread(main_thread, shortcuts, desktop::kQuickSearchKey,
                                    [this](seconds pause) { pauses.push_back(pause); });
  }
  // Each queued error answers one attempt and is numbered from 1, so the give-up line shows which
  // attempt's error came last.
  void fail_times(int n) {
    for (int i = 1; i <= n; ++i) shortcuts.errors.push_back({"taken " + std::to_string(i)});
  }

  FakeMainThread main_thread;
  ScriptedShortcuts shortcuts;
  std::vector<seconds> pauses;
  std::vector<std::string> lines;

 private:
  stderr_log::Sink previous_;
};

TEST_F(ShortcutRegistration, FirstAttemptSucceedsSilently) {
  run();
  EXPECT_EQ(shortcuts.keys, (std::vector<std::string>{"<Alt>space"}));
  EXPECT_TRUE(pauses.empty());
  EXPECT_TRUE(lines.empty());
}

TEST_F(ShortcutRegistration, LaterSuccessNamesItsAttempt) {
  fail_times(4);
  run();
  EXPECT_EQ(shortcuts.keys.size(), 5u);
  // Four failures give four two-second pauses before the fifth attempt succeeds; a success is
  // logged only when it is not the first attempt.
  EXPECT_EQ(pauses, std::vector<seconds>(4, seconds(2)));
  EXPECT_EQ(lines, (std::vector<std::string>{"global shortcut registered on attempt 5"}));
}

TEST_F(ShortcutRegistration, GivesUpAfterThirtyOneAttemptsWithTheLastError) {
  fail_times(40);
  run();
  // Thirty-one attempts with thirty two-second pauses make the one minute named in the line, and
  // the error reported is the thirty-first.
  EXPECT_EQ(shortcuts.keys.size(), 31u);
  EXPECT_EQ(pauses, std::vector<seconds>(30, seconds(2)));
  EXPECT_EQ(lines, (std::vector<std::string>{"could not register global shortcut (gave up after 1 min): taken 31"}));
}

TEST_F(ShortcutRegistration, SuccessOnTheLastAttemptIsReported) {
  fail_times(30);
  run();
  EXPECT_EQ(lines, (std::vector<std::string>{"global shortcut registered on attempt 31"}));
}

TEST_F(ShortcutRegistration, AFinalErrorEndsTheTriesWithOneLine) {
  fail_times(2);
  // The second field marks this error as final: the tries stop without a further pause, and the
  // line leaves out the give-up time.
  shortcuts.errors.push_back({"no global shortcuts here", true});
  run();
  EXPECT_EQ(shortcuts.keys.size(), 3u);
  EXPECT_EQ(pauses, std::vector<seconds>(2, seconds(2)));
  EXPECT_EQ(lines, (std::vector<std::string>{"could not register global shortcut: no global shortcuts here"}));
}

TEST_F(ShortcutRegistration, EndsAtOnceWhenTheMainLoopIsGone) {
  main_thread.mode = FakeMainThread::Mode::kRefuse;
  run();
  // A refused post ends the thread after a single try, with no pause and no line.
  EXPECT_EQ(main_thread.posted, 1);
  EXPECT_TRUE(pauses.empty());
  EXPECT_TRUE(lines.empty());
}

TEST_F(ShortcutRegistration, DroppedJobsAreFailedAttemptsWithoutText) {
  main_thread.mode = FakeMainThread::Mode::kDrop;
  run();
  // A dropped job counts as a failed attempt, so all 31 posts happen; with no error text, nothing
  // is logged.
  EXPECT_EQ(main_thread.posted, 31);
  EXPECT_EQ(pauses.size(), 30u);
  EXPECT_TRUE(shortcuts.keys.empty());
  EXPECT_TRUE(lines.empty());
}

class NoEvents final : public state::EventSink {
 public:
  void emit(std::string_view, std::string) override {}
};

TEST(ShortcutHandler, PressTogglesThePanelAndReleaseDoesNothing) {
  FakeWindows windows;
  NoEvents events;
  FakeWindow& panel_window = windows.add("spotlight");
  panel_window.visible = false;
  const panel::Desktop desktop{windows, events};
  // Only kPressed toggles the panel; the release in between leaves it as it was.
  panel::shortcut_handler(desktop, desktop::kQuickSearchKey, desktop::KeyState::kPressed);
  EXPECT_EQ(panel_window.visible, true);
  panel::shortcut_handler(desktop, desktop::kQuickSearchKey, desktop::KeyState::kReleased);
  EXPECT_EQ(panel_window.visible, true);
  panel::shortcut_handler(desktop, desktop::kQuickSearchKey, desktop::KeyState::kPressed);
  EXPECT_EQ(panel_window.visible, false);
}

}  // namespace
