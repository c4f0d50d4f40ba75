/*
 * Implements the scan fixture's teardown and helpers. TearDown stops every monitor, waits until
 * the count of "live monitoring started (inotify)" lines equals the count of "live monitoring
 * ended" lines, waits for enough "index cached to disk" lines, then joins the queued threads.
 * Threads come from the launcher that joined_threads returns: it starts each task at once and
 * records the thread in a list shared with join_threads. history builds a JournalSource that
 * answers fixed values and reads through the fake streams.
 */
#include "scan_fixture.h"

#include <utility>

#include "app/state/index_set.h"

namespace scan_testing {

using namespace std::chrono_literals;

// Polls done every 5 ms for up to 20 s and answers false once the deadline has passed with done
// still false. A result that turns true just before the deadline still counts.
bool eventually(const std::function<bool()>& done) {
  for (auto deadline = std::chrono::steady_clock::now() + 20s; !done(); std::this_thread::sleep_for(5ms))
    if (std::chrono::steady_clock::now() > deadline) return false;
  return true;
}

size_t ScanFixture::count_suffix(const std::string& suffix) const {
  size_t n = 0;
  // ends_with yields a bool, so each matching line adds 1.
  for (const std::string& l : lines.all()) n += l.ends_with(suffix);
  return n;
}

void ScanFixture::TearDown() {
  state::stop_all_monitors(state);
  EXPECT_TRUE(eventually([&] {
    return count_suffix("] live monitoring started (inotify)") == count_suffix("] live monitoring ended");
  }));
  // Every save writes its line while it holds `indexes`, then lets go of the state.
  const size_t saves = expected_saves + count_suffix(" change(s) applied while away");
  EXPECT_TRUE(eventually([&] { return count_suffix("] index cached to disk") >= saves; }));
  (void)state.indexes.lock();
  join_threads();
}

// Threads may launch threads of their own meanwhile (a re-read's ticker).
void ScanFixture::join_threads() {
  for (;;) {
    std::thread next;
    {
      std::lock_guard lock(threads_->mutex);
      if (threads_->started.empty()) return;
      // Takes one thread at a time and joins it outside the lock. A running thread can then launch
      // another through joined_threads without waiting on this mutex, and the loop picks that one
      // up too.
      next = std::move(threads_->started.back());
      threads_->started.pop_back();
    }
    next.join();
  }
}

scan::JournalSource ScanFixture::history(std::optional<uint64_t> identity, uint64_t now_id) {
  scan::JournalSource source;
  source.identity = [identity](std::string_view) { return identity; };
  source.current_id = [now_id] { return now_id; };
  source.streams = streams.factory();
  return source;
}

std::function<void(std::function<void()>)> ScanFixture::joined_threads() {
  // Captures the shared pointer, so the launcher shares ownership of the list. Each task starts on
  // its thread while the mutex is held.
  return [threads = threads_](std::function<void()> task) {
    std::lock_guard lock(threads->mutex);
    threads->started.emplace_back(std::move(task));
  };
}

size_t ScanFixture::emitted(const std::string& name) const { return payloads(name).size(); }

std::vector<std::string> ScanFixture::payloads(const std::string& name) const {
  std::vector<std::string> out;
  for (const auto& [event, payload] : sink.events())
    if (event == name) out.push_back(payload);
  return out;
}

}  // namespace scan_testing
