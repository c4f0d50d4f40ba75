/*
 * Lets one scan per root run at a time. The first caller puts the shared future of its own promise
 * into `state.scans`, runs the scan, erases the entry and sets the promise. A later caller for the
 * same root finds that future and waits on it.
 */
#include "features/scan/scan_once.h"

#include <exception>
#include <future>
#include <optional>

#include "base/stderr_log.h"

namespace scan {

namespace {

reply::Answer run_caught(const std::function<reply::Answer()>& scan) {
  try {
    return scan();
  } catch (const std::exception& e) {
    return reply::Answer::failure("scan task failed: " + std::string(e.what()));
  } catch (...) {
    return reply::Answer::failure("scan task failed: unknown error");
  }
}

}  // namespace

reply::Answer scan_once(state::AppState& state, const std::string& root, const std::function<reply::Answer()>& scan) {
  std::promise<reply::Answer> own;
  std::optional<std::shared_future<reply::Answer>> running;
  {
    auto scans = state.scans.lock();
    if (const auto it = scans->find(root); it != scans->end())
      running = it->second;
    else
      scans->emplace(root, own.get_future().share());
  }
  if (running) {
    stderr_log::root_line(root, "a scan of this location runs already: waiting for it");
    return running->get();
  }
  // Exceptions become failure answers here, so the entry is always erased and the promise always
  // set.
  reply::Answer answer = run_caught(scan);
  state.scans.lock()->erase(root);
  own.set_value(answer);
  return answer;
}

}  // namespace scan
