#include "live/run_loop.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace live {
namespace {

using namespace std::chrono_literals;

// Bounds for runs that must end on their own; no test measures how long anything takes.
constexpr auto kRounds = 50ms;

class Pipe {
 public:
  Pipe() { EXPECT_EQ(::pipe(fds_), 0); }
  ~Pipe() {
    close_read();
    close_write();
  }
  int read_end() const { return fds_[0]; }
  void put(std::string_view bytes) const {
    ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  void take_one() const {
    char c;
    ASSERT_EQ(::read(fds_[0], &c, 1), 1);
  }
  void close_read() { close_end(0); }
  void close_write() { close_end(1); }

 private:
  void close_end(int i) {
    if (fds_[i] >= 0) ::close(fds_[i]);
    fds_[i] = -1;
  }
  int fds_[2] = {-1, -1};
};

// What the process writes on standard error during its lifetime.
class StderrCapture {
 public:
  StderrCapture() : file_(std::tmpfile()), saved_(::dup(STDERR_FILENO)) { ::dup2(::fileno(file_), STDERR_FILENO); }
  ~StderrCapture() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    std::fclose(file_);
  }
  std::string text() const {
    std::string out;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) out.push_back(char(c));
    return out;
  }

 private:
  std::FILE* file_;
  int saved_;
};

TEST(RunLoopTest, StopBeforeRunIsNotLost) {
  RunLoop loop;
  loop.stop();
  loop.run();  // returns at once
  EXPECT_TRUE(loop.run_for(1h));
  EXPECT_TRUE(loop.stopped());
}

// The stopper waits until the loop has run a callback, so the stop finds it running and must
// wake its poll; a stop that only set the flag would leave run() waiting for ever.
TEST(RunLoopTest, AStopHandleOnAnotherThreadWakesARunningLoop) {
  Pipe pipe;
  RunLoop loop;
  std::promise<void> entered;
  loop.add_fd(pipe.read_end(), [&] {
    pipe.take_one();
    entered.set_value();
  });
  pipe.put("x");
  std::jthread stopper([&entered, handle = loop.stop_handle()] {
    entered.get_future().wait();
    handle.stop();
  });
  loop.run();
  EXPECT_TRUE(loop.stopped());
}

TEST(RunLoopTest, RunForEndsWhenTheTimeIsUp) {
  RunLoop loop;
  EXPECT_FALSE(loop.run_for(10ms));
  EXPECT_FALSE(loop.stopped());
}

// The timer wakes a loop with nothing else to wait for; a later call replaces the pending one,
// and a timer may set the next.
TEST(RunLoopTest, TheTimerRunsOnceAndALaterCallReplacesIt) {
  RunLoop loop;
  std::vector<std::string> fired;
  loop.call_after(1h, [&] { fired.push_back("replaced"); });
  loop.call_after(0ms, [&] {
    fired.push_back("first");
    loop.call_after(1ms, [&] {
      fired.push_back("second");
      loop.stop();
    });
  });
  loop.run();
  EXPECT_EQ(fired, (std::vector<std::string>{"first", "second"}));
}

TEST(RunLoopTest, AFiredTimerIsGone) {
  RunLoop loop;
  int fired = 0;
  loop.call_after(0ms, [&] { ++fired; });
  EXPECT_FALSE(loop.run_for(20ms));
  EXPECT_FALSE(loop.run_for(20ms));
  EXPECT_EQ(fired, 1);
}

TEST(RunLoopTest, AStoppedLoopRunsNoTimer) {
  RunLoop loop;
  bool fired = false;
  loop.call_after(0ms, [&] { fired = true; });
  loop.stop();
  loop.run();
  EXPECT_FALSE(fired);
}

// A descriptor's callback may set the timer, which then ends the wait of the same run.
TEST(RunLoopTest, ACallbackMaySetTheTimer) {
  Pipe pipe;
  RunLoop loop;
  loop.add_fd(pipe.read_end(), [&] {
    pipe.take_one();
    loop.call_after(0ms, [&] { loop.stop(); });
  });
  pipe.put("x");
  loop.run();
  EXPECT_TRUE(loop.stopped());
}

TEST(RunLoopTest, ReadableDescriptorRunsItsCallbackWhichMayStopTheLoop) {
  Pipe pipe;
  RunLoop loop;
  int calls = 0;
  loop.add_fd(pipe.read_end(), [&] {
    pipe.take_one();
    if (++calls == 2) loop.stop();
  });
  pipe.put("ab");
  loop.run();
  EXPECT_EQ(calls, 2);
}

TEST(RunLoopTest, ACallbackThatStopsTheLoopPreventsTheNextOne) {
  Pipe first, second;
  RunLoop loop;
  int second_calls = 0;
  loop.add_fd(first.read_end(), [&] { loop.stop(); });
  loop.add_fd(second.read_end(), [&] { ++second_calls; });
  first.put("x");
  second.put("x");  // both are ready in the same round
  loop.run();
  EXPECT_EQ(second_calls, 0);
}

// The descriptors stay readable: one still watched after its round would be called again and
// again until the run ends.
TEST(RunLoopTest, ACallbackMayRemoveItsOwnDescriptor) {
  Pipe pipe;
  RunLoop loop;
  int calls = 0;
  loop.add_fd(pipe.read_end(), [&] {
    ++calls;
    loop.remove_fd(pipe.read_end());
  });
  pipe.put("x");
  EXPECT_FALSE(loop.run_for(kRounds));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(loop.watched_fd_count(), 0u);
}

TEST(RunLoopTest, ADescriptorRemovedBeforeItsTurnIsNotCalled) {
  Pipe a, b;
  RunLoop loop;
  int b_calls = 0;
  loop.add_fd(a.read_end(), [&] {
    loop.remove_fd(b.read_end());
    loop.remove_fd(a.read_end());
  });
  loop.add_fd(b.read_end(), [&] { ++b_calls; });
  a.put("x");
  b.put("x");  // both are ready in the same round
  EXPECT_FALSE(loop.run_for(kRounds));
  EXPECT_EQ(b_calls, 0);
  EXPECT_EQ(loop.watched_fd_count(), 0u);
}

TEST(RunLoopTest, RemoveFdBetweenRuns) {
  Pipe pipe;
  RunLoop loop;
  int calls = 0;
  loop.add_fd(pipe.read_end(), [&] { ++calls; });
  EXPECT_EQ(loop.watched_fd_count(), 1u);
  loop.remove_fd(pipe.read_end());
  EXPECT_EQ(loop.watched_fd_count(), 0u);
  pipe.put("x");
  EXPECT_FALSE(loop.run_for(kRounds));
  EXPECT_EQ(calls, 0);
}

TEST(RunLoopTest, HangUpRunsTheCallbackOnceThenDropsTheDescriptor) {
  Pipe pipe;
  RunLoop loop;
  int calls = 0;
  loop.add_fd(pipe.read_end(), [&] { ++calls; });
  pipe.close_write();  // the read end reports hang-up at every poll from now on
  EXPECT_FALSE(loop.run_for(kRounds));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(loop.watched_fd_count(), 0u);
}

TEST(RunLoopTest, ADescriptorClosedWhileWatchedIsDroppedWithOneLine) {
  StderrCapture err;  // opens its file first, so that nothing reuses the closed number below
  Pipe pipe;
  RunLoop loop;
  int calls = 0;
  const int fd = pipe.read_end();
  loop.add_fd(fd, [&] { ++calls; });
  pipe.close_read();  // without remove_fd: the owner's fault
  EXPECT_FALSE(loop.run_for(kRounds));
  EXPECT_EQ(err.text(), "run loop: descriptor " + std::to_string(fd) + " was closed while watched; dropped\n");
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(loop.watched_fd_count(), 0u);
}

// poll refuses more descriptors than the process may open: a failure that retrying cannot mend.
TEST(RunLoopTest, APollFailureEndsTheRunWithOneLine) {
  Pipe pipe;
  RunLoop loop;
  loop.add_fd(pipe.read_end(), [] {});
  StderrCapture err;
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit one = old;
  one.rlim_cur = 1;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &one), 0);
  loop.run();  // returns instead of waiting for a stop
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
  EXPECT_FALSE(loop.stopped());
  EXPECT_EQ(err.text(), "run loop: poll failed, the loop stops waiting: Invalid argument\n");
}

TEST(RunLoopTest, AStopHandleBelongsToOneLoopAndMayOutliveIt) {
  std::optional<RunLoop> loop(std::in_place);
  RunLoop other;
  const StopHandle handle = loop->stop_handle();
  EXPECT_EQ(handle, loop->stop_handle());
  EXPECT_FALSE(handle == other.stop_handle());
  loop.reset();
  handle.stop();
  EXPECT_TRUE(handle.stopped());
  EXPECT_FALSE(other.stopped());
}

}  // namespace
}  // namespace live
