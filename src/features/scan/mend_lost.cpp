#include "features/scan/mend_lost.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/stderr_log.h"
#include "features/scan/scan_command.h"

namespace scan {

namespace {

// The thread that starts the re-reads. The monitor that asks for one runs at background
// priority, which every thread it started would keep (base/priority.h), the re-read's walkers
// included: under load the location would stay wrong for far longer than a rescan takes. This
// thread is made by the first installation that follows a location, with that thread's priority.
class Starter {
 public:
  // Never destroyed: a re-read may be asked for while the process exits.
  static Starter& process() {
    static Starter* const starter = new Starter;
    return *starter;
  }

  // Runs `start` on the starter's thread; false when it has none.
  bool post(std::function<void()> start) {
    if (!running_) return false;
    {
      std::lock_guard lock(mutex_);
      queued_.push_back(std::move(start));
    }
    wake_.notify_one();
    return true;
  }

 private:
  Starter() {
    try {
      std::thread([this] { serve(); }).detach();
      running_ = true;
    } catch (const std::system_error&) {
    }
  }

  [[noreturn]] void serve() {
    for (;;) {
      std::function<void()> start;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !queued_.empty(); });
        start = std::move(queued_.front());
        queued_.pop_front();
      }
      start();
    }
  }

  bool running_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queued_;
};

void start_reread(const state::App& app, const std::string& root, const JournalSource& journal) {
  try {
    journal.launch([app, root, journal] {
      const reply::Answer answer =
          scan_path(app, root, journal.rewalk, journal, journal.launch, state::Installing::kOverItsLocation);
      stderr_log::root_line(root, answer.ok ? "read again" : "could not be read again: " + answer.text);
    });
  } catch (const std::system_error& e) {
    stderr_log::root_line(root, std::string("could not be read again: ") + e.what());
  }
}

}  // namespace

void prepare_mending() { Starter::process(); }

void mend_lost_stream(const state::App& app, const std::string& root, const JournalSource& journal) {
  stderr_log::root_line(root, "reading the location again");
  if (!Starter::process().post([app, root, journal] { start_reread(app, root, journal); }))
    start_reread(app, root, journal);
}

}  // namespace scan
