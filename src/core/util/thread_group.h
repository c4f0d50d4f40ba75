// Threads of one run that must all be joined, and the first failure among them.
//
// A body that throws ends only its own thread: the exception is caught there and its text kept
// as the group's failure, so a failing worker never ends the process. A thread that cannot be
// started (no thread, or no memory for it or for its place in the group) is a failure too, and
// start() answers false, so that the caller can stop the threads already running. Room for the
// expected number of threads is made before the first one starts. Every started thread is joined by join() or, at the latest, by the
// destructor, so nothing a body borrows can go out of scope under it. The runs that read files
// on worker pools (content search, folder audit) report failure() as their own error.
#pragma once

#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace util {

class ThreadGroup {
 public:
  explicit ThreadGroup(size_t expected = 0) { threads_.reserve(expected); }
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;
  ~ThreadGroup() { join(); }

  // Starts body on a new thread; false when the thread cannot be started.
  template <typename Body>
  bool start(Body body) {
    try {
      threads_.emplace_back([this, body]() mutable {
        try {
          body();
        } catch (const std::exception& e) {
          fail(e.what());
        } catch (...) {
          fail("unknown exception");
        }
      });
      return true;
    } catch (const std::exception& e) {
      fail(std::string("could not start a thread: ") + e.what());
      return false;
    } catch (...) {
      fail("could not start a thread");
      return false;
    }
  }

  void join() {
    for (std::thread& thread : threads_)
      if (thread.joinable()) thread.join();
  }

  // The first failure's description; empty when none. Read after join().
  const std::string& failure() const { return failure_; }

 private:
  void fail(std::string description) {
    const std::lock_guard lock(mutex_);
    if (failure_.empty()) failure_ = std::move(description);
  }

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::string failure_;
};

}  // namespace util
