#include "features/platform/main_thread_chooser.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "features/platform/pick_folder.h"

namespace platform {
namespace {

// A main thread whose jobs wait until the test's own thread, standing in for the main loop,
// runs or drops them; or one that refuses every job, as after the loop has ended.
class QueuedMainThread final : public desktop::MainThread {
 public:
  bool refuse = false;

  bool post(std::function<void()> job) override {
    if (refuse) return false;
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    posted_.notify_all();
    return true;
  }

  // Takes the next job once one is posted; runs it, or destroys it unrun.
  void next(bool run) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      posted_.wait(lock, [&] { return !jobs_.empty(); });
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    if (run) job();
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> jobs_;
};

// Records where each dialog was opened; the test answers for the user.
class FakeDialogs final : public ChooserDialogs {
 public:
  struct Opened {
    std::string prompt;
    std::thread::id thread;
  };
  std::vector<Opened> opened;
  Answer pending;

  void open(std::string_view prompt, Answer answer) override {
    opened.push_back({std::string(prompt), std::this_thread::get_id()});
    pending = std::move(answer);
  }
  void dismiss_all() override {}
};

TEST(MainThreadChooserTest, TheDialogRunsOnTheMainThreadAndItsAnswerReachesTheCaller) {
  QueuedMainThread main_thread;
  FakeDialogs dialogs;
  MainThreadChooser chooser(main_thread, dialogs);
  auto outcome = std::async(std::launch::async, [&] { return chooser.choose("Pick one"); });

  main_thread.next(/*run=*/true);
  ASSERT_EQ(dialogs.opened.size(), 1u);
  EXPECT_EQ(dialogs.opened[0].prompt, "Pick one");
  EXPECT_EQ(dialogs.opened[0].thread, std::this_thread::get_id());
  dialogs.pending("/home/ann/Music");
  EXPECT_EQ(outcome.get(), (ChooserOutcome{std::nullopt, "/home/ann/Music"}));
}

// A job that the main thread refuses, or drops when its loop ends, never leaves its caller
// waiting: the command answers with the reason.
TEST(MainThreadChooserTest, AMainThreadThatNeverRunsTheDialogAnswersWithAnError) {
  for (const bool refused : {true, false}) {
    QueuedMainThread main_thread;
    main_thread.refuse = refused;
    FakeDialogs dialogs;
    MainThreadChooser chooser(main_thread, dialogs);
    auto reply = std::async(std::launch::async, [&] { return pick_folder(chooser); });
    if (!refused) main_thread.next(/*run=*/false);
    EXPECT_EQ(reply.get(), reply::Answer::failure("could not open the folder picker: the application is ending"))
        << (refused ? "refused" : "dropped");
    EXPECT_TRUE(dialogs.opened.empty());
  }
}

}  // namespace
}  // namespace platform
