#include "features/panel/hot_key_status.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/desktop/fake_shortcuts.h"
#include "base/stderr_log.h"
#include "features/panel/shortcut.h"

namespace {

using std::chrono::seconds;

class InlineMainThread final : public desktop::MainThread {
 public:
  bool post(std::function<void()> job) override {
    job();
    return true;
  }
};

// The registration thread run to its end over scripted answers, with the pauses between attempts
// taken on the test's clock: what the user is told at each attempt, and standard error's lines.
class HotKeyNews : public testing::Test {
 protected:
  HotKeyNews() : previous_(stderr_log::set_sink([this](std::string_view line) { lines.emplace_back(line); })) {}
  ~HotKeyNews() override { stderr_log::set_sink(previous_); }

  void run() { panel::shortcut_register_thread(main_thread, reporting, desktop::kQuickSearchKey, pause()); }
  // Holds the key as the run does, each registration thread (at start, after each loss) run to
  // its end at once.
  void hold() {
    panel::hold_shortcut(
        main_thread, reporting, desktop::kQuickSearchKey, [](std::function<void()> thread) { thread(); }, pause());
  }
  panel::Pause pause() {
    return [this](seconds pause) { waited += pause; };
  }
  int attempt() const { return static_cast<int>(shortcuts.keys.size()); }
  void taken(int times) {
    for (int i = 0; i < times; ++i) shortcuts.errors.push_back({"Alt+Space could not be grabbed: another program holds it"});
  }

  struct Told {
    int attempt;
    panel::HotKeyAvailability availability;
  };

  InlineMainThread main_thread;
  ScriptedShortcuts shortcuts;
  panel::HotKeyStatus status;
  std::vector<Told> told;
  seconds waited{0};
  std::vector<std::string> lines;
  panel::ReportingShortcuts reporting{shortcuts, status, [this](const panel::HotKeyAvailability& availability) {
                                        told.push_back({attempt(), availability});
                                      }};

 private:
  stderr_log::Sink previous_;
};

const panel::HotKeyAvailability kTaken{"Alt+Space", false, "Alt+Space could not be grabbed: another program holds it"};
const panel::HotKeyAvailability kHeld{"Alt+Space", true, ""};

// The key held at once, then lost to another program that answers the next `times` attempts.
class HotKeyLost : public HotKeyNews {
 protected:
  void held_then_lost_while_taken(int times) {
    hold();
    taken(times);
    shortcuts.lose(desktop::kQuickSearchKey, {kTaken.reason});
  }
};

TEST_F(HotKeyNews, ATakenKeyIsToldOnceAtTheFirstFailureAndLoggedOnceAtTheEnd) {
  taken(40);
  run();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].attempt, 1);
  EXPECT_EQ(told[0].availability, kTaken);
  EXPECT_EQ(attempt(), 31);  // the tries go on all the same: the other program may let go
  EXPECT_EQ(waited, seconds(60));
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_EQ(status.current(), kTaken);
}

TEST_F(HotKeyNews, AKeyLetGoLaterIsToldAsHeld) {
  taken(6);
  run();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].attempt, 1);
  EXPECT_EQ(told[1].attempt, 7);
  EXPECT_EQ(told[1].availability, kHeld);
  EXPECT_EQ(waited, seconds(12));
  EXPECT_EQ(lines, (std::vector<std::string>{"global shortcut registered on attempt 7"}));
}

TEST_F(HotKeyNews, AKeyHeldAtOnceIsToldAsHeldAndNothingIsLogged) {
  run();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].availability, kHeld);
  EXPECT_TRUE(lines.empty());
}

// Another program took the key while the facility let go of it: the user is told at once, before
// any new attempt, and the tries start again as at start, with their line.
TEST_F(HotKeyLost, AKeyLostLaterIsToldWithItsReasonAndHeldAgainOnceLetGo) {
  held_then_lost_while_taken(3);
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(told[0].availability, kHeld);
  EXPECT_EQ(told[1].attempt, 1);
  EXPECT_EQ(told[1].availability, kTaken);
  EXPECT_EQ(told[2].attempt, 5);
  EXPECT_EQ(told[2].availability, kHeld);
  EXPECT_EQ(waited, seconds(6));
  EXPECT_EQ(lines, (std::vector<std::string>{"global shortcut registered on attempt 4"}));
  EXPECT_EQ(status.current(), kHeld);
}

TEST_F(HotKeyLost, AKeyLostForGoodStaysToldAsTakenAndTheTriesGiveUpAsAtStart) {
  held_then_lost_while_taken(40);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1].availability, kTaken);
  EXPECT_EQ(attempt(), 1 + 31);
  EXPECT_EQ(waited, seconds(60));
  EXPECT_EQ(lines,
            (std::vector<std::string>{"could not register global shortcut (gave up after 1 min): " + kTaken.reason}));
  EXPECT_EQ(status.current(), kTaken);
}

TEST_F(HotKeyNews, ADisplayWithoutShortcutsIsToldAtOnceWithoutRetrying) {
  panel::NoShortcuts none("the global shortcut library cannot be loaded");
  panel::ReportingShortcuts reporting(none, status, [this](const panel::HotKeyAvailability& availability) {
    told.push_back({0, availability});
  });
  panel::shortcut_register_thread(main_thread, reporting, desktop::kQuickSearchKey,
                                  [this](seconds pause) { waited += pause; });
  ASSERT_EQ(told.size(), 1u);
  EXPECT_FALSE(told[0].availability.held);
  EXPECT_EQ(waited, seconds(0));
  EXPECT_EQ(lines,
            (std::vector<std::string>{"could not register global shortcut: the global shortcut library cannot be loaded"}));
}

TEST(HotKeyStatusReply, NullUntilAnswerThenTheAvailability) {
  panel::HotKeyStatus status;
  EXPECT_EQ(panel::hot_key_status_reply(status).text, "null");
  status.note(desktop::kQuickSearchKey, desktop::RegisterError{"held \"elsewhere\""});
  EXPECT_EQ(panel::hot_key_status_reply(status).text,
            R"({"key":"Alt+Space","held":false,"reason":"held \"elsewhere\""})");
  status.note(desktop::kQuickSearchKey, std::nullopt);
  EXPECT_EQ(panel::hot_key_status_reply(status).text, R"({"key":"Alt+Space","held":true,"reason":null})");
}

}  // namespace
