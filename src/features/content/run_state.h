// The state that one content search shares between its workers, its reporter and its driver.
//
// content::run owns it for the length of the run and every thread of the run borrows it; none
// of it outlives the run. The counters are only ever raised by one, `next_candidate` hands each
// place in `order` (a position) to exactly one worker, and `found` and `unread` are changed under their own mutex. A worker stops
// before its next claim once `cancel` (the search's flag) or `stop` (the driver giving up on the
// run) is set, and always finishes the file in hand.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "features/content/candidate.h"
#include "features/content/claim_order.h"
#include "features/content/pdf_text.h"
#include "core/query/substring_finder.h"

namespace content {

// Whether a path (final link not followed) names a file whose content is only online. Linux has
// no such file; the system's test answers false and tests give their own.
using OnlineOnlyTest = std::function<bool(const std::string& path)>;

struct RunState {
  RunState(std::span<const Candidate> list, const query::SubstringFinder& searcher, bool case_sensitive,
           const std::atomic<bool>& cancel, OnlineOnlyTest online_only, const PdfReader& pdf = {})
      : candidates(list), order(claim_order(list)), finder(searcher), case_sensitive(case_sensitive), cancel(cancel),
        online_only(std::move(online_only)), pdf(pdf) {}

  bool stopping() const { return cancel.load() || stop.load(); }
  void note_unread(int error) {
    const std::lock_guard lock(unread_mutex);
    ++unread[error];
  }
  uint64_t done() const { return scanned.load() + skipped.load() + skipped_cloud.load(); }

  const std::span<const Candidate> candidates;
  const std::vector<uint32_t> order;  // the positions in the order they are claimed (claim_order.h)
  const query::SubstringFinder& finder;  // holds the needle, of document text and raw bytes alike
  const bool case_sensitive;
  const std::atomic<bool>& cancel;
  const OnlineOnlyTest online_only;
  const PdfReader& pdf;  // how PDF text is had (the helper and its limits)

  std::atomic<size_t> next_candidate{0};
  std::atomic<uint64_t> scanned{0};
  std::atomic<uint64_t> skipped{0};
  std::atomic<uint64_t> skipped_cloud{0};
  std::mutex found_mutex;
  std::vector<std::pair<uint64_t, Ref>> found;  // (position, reference), in the order found
  std::mutex unread_mutex;
  std::map<int, uint64_t> unread;  // files that could not be read, by errno
  std::atomic<bool> done_flag{false};  // set by the driver; ends the reporter
  std::atomic<bool> stop{false};       // set by the driver when the run cannot go on
  std::atomic<size_t> workers_running{0};

  // Pauses of the driver and the reporter end early when a worker leaves or the run is done, so
  // a run never outlasts its work by a pause.
  template <typename Done>
  void pause(std::chrono::milliseconds length, Done done) {
    std::unique_lock lock(wake_mutex);
    wake.wait_for(lock, length, done);
  }
  // Changes what a pause waits for, under the pause's mutex, and wakes every pause.
  template <typename Change>
  void announce(Change change) {
    {
      const std::lock_guard lock(wake_mutex);
      change();
    }
    wake.notify_all();
  }

 private:
  std::mutex wake_mutex;
  std::condition_variable wake;
};

}  // namespace content
