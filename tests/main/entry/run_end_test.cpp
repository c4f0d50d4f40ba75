// The end of a run when its display goes: closed in order or with its connection broken, the
// run ends once through the exit sequence (shutdown lock, cache saves, log lines) and the
// process ends with status 0.
#include "main/entry/run_end.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/desktop/fake_display.h"
#include "app/state/index_set.h"
#include "app/state/state_for_tests.h"
#include "base/platform.h"
#include "core/persist/persist.h"
#include "core/persist/test_env.h"
#include "main/quit/exit_sequence.h"
#include "support/index_check.h"

namespace entry {
namespace {

using testing_support::DataHome;

// What the fake end of the process throws in place of ending it.
struct Ended {
  int status;
};

class RunEndTest : public ::testing::TestWithParam<FakeDisplay::Goes> {
 protected:
  RunEndTest() {
    std::filesystem::create_directories(*platform::app_folder());  // as start-up leaves it
    testing_support::IndexBuilder b;
    b.file("a", 1, 4096);
    state::install_index(state_, b.build("/r1"));
  }

  // The run's end as the served run makes it, without a server to stop.
  RunEnd& make_end() {
    end_ = std::make_unique<RunEnd>(
        [this](int status) {
          ++ends_;
          quit::mark_shutting_down();
          quit::run_exit_sequence(state_);
          return status;
        },
        [](int status) { throw Ended{status}; });
    return *end_;
  }

  // The desktop run's wait on `display`, then its end: the exit status, whichever way it came.
  int run_on(desktop::Display& display) {
    RunEnd& end = make_end();
    display.when_broken([&end] { end.from_broken_display(0); });
    try {
      display.run(sigset_t{}, [] { return true; });
      return end.finish(0);
    } catch (const Ended& ended) {
      return ended.status;
    }
  }

  static std::string log_text() {
    std::ifstream in(*platform::app_folder() / "updater.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  DataHome home_;
  const std::unique_ptr<state::AppState> owned_ = state::AppStateForTests::make();
  state::AppState& state_ = *owned_;
  std::unique_ptr<RunEnd> end_;
  int ends_ = 0;
};

TEST_P(RunEndTest, TheDisplayGoingEndsTheRunOnceThroughTheExitSequence) {
  FakeDisplay display(GetParam());
  EXPECT_EQ(run_on(display), 0);
  EXPECT_EQ(display.runs, 1);
  EXPECT_EQ(ends_, 1);
  EXPECT_EQ(persist::load_all().size(), 1u) << "the cache is saved";
  EXPECT_TRUE(std::filesystem::exists(*platform::app_folder() / ".shutdown.lock"));
  const std::string log = log_text();
  EXPECT_NE(log.find("exit: saving index caches\n"), std::string::npos) << log;
  EXPECT_NE(log.find("ms; goodbye\n"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(ClosedOrBroken, RunEndTest,
                         ::testing::Values(FakeDisplay::Goes::kClosed, FakeDisplay::Goes::kBroken),
                         [](const ::testing::TestParamInfo<FakeDisplay::Goes>& goes) {
                           return std::string(goes.param == FakeDisplay::Goes::kClosed ? "Closed" : "Broken");
                         });

// A connection that breaks inside the end the same thread is running (the end is under way
// below it) ends the process at once; the end is never begun twice.
TEST(RunEnd, ABreakMetInsideTheEndDoesNotRunItAgain) {
  RunEnd* self = nullptr;
  int steps = 0;
  RunEnd end(
      [&](int status) {
        ++steps;
        self->from_broken_display(status + 1);
        return status;
      },
      [](int status) { throw Ended{status}; });
  self = &end;
  try {
    end.finish(5);
    ADD_FAILURE() << "the end went on after the break";
  } catch (const Ended& ended) {
    EXPECT_EQ(ended.status, 6);
  }
  EXPECT_EQ(steps, 1);
}

}  // namespace
}  // namespace entry
